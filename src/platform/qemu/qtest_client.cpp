/*
 * Speaks QEMU's qtest line protocol over a socket that it owns and closes on destruction. Each
 * read or write helper formats a command with hex numbers. Command sends that command, collects
 * the replies of earlier posted writes, then reads its own reply; ValueCommand also parses the
 * answer as a number and checks its range. Replies are matched to commands only by their order, so
 * posted_ must list posted writes in the order they were sent. ReadLine keeps any bytes past the
 * current newline in buffer_ for the next call. Socket failures, timeouts and non-OK replies are
 * all thrown as Error.
 */
#include "platform/qemu/qtest_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {
// Limit on writes whose replies are still unread; PostedWritel flushes when it is reached.
constexpr size_t kMaxPosted = 64;

// Lowercase hex with prefix, e.g. 255 gives "0xff"; 24 bytes hold the widest case, "0x" plus 16
// digits plus the terminator.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Parses the whole of `text` as a hexadecimal number with its "0x" prefix.
bool ParseHex(const std::string& text, uint64_t* value) {
  // At most 16 digits after the prefix, so the shifts below cannot push high bits out; "0x" with
  // no digits is rejected.
  if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  uint64_t result = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = (result << 4) | static_cast<uint64_t>(digit);
  }
  *value = result;
  return true;
}
}  // namespace

QtestClient::QtestClient(int socket, int replyTimeoutMilliseconds)
    : socket_(socket), replyTimeoutMilliseconds_(replyTimeoutMilliseconds) {}

QtestClient::~QtestClient() {
  if (socket_ >= 0) ::close(socket_);
}

void QtestClient::Send(const std::string& text, const std::string& command) {
  size_t sent = 0;
  while (sent < text.size()) {
    // With MSG_NOSIGNAL a closed peer makes send return an error instead of raising SIGPIPE; a
    // short write loops to send the rest.
    const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("qtest: cannot send \"" + command + "\": " + std::strerror(errno));
    sent += static_cast<size_t>(n);
  }
}

std::string QtestClient::ReadLine(const std::string& command) {
  // The deadline covers the whole wait for one line, however many chunks it takes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMilliseconds_);
  for (;;) {
    // A line already buffered by an earlier read is returned without touching the socket.
    const size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      throw Error("qtest: no reply to \"" + command + "\" within " + std::to_string(replyTimeoutMilliseconds_) + " ms");
    pollfd wait{socket_, POLLIN, 0};
    // left is truncated to whole milliseconds, so the extra 1 ms stops poll from waking just
    // before the deadline; a zero result loops back to the deadline check.
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw Error(std::string("qtest: poll failed: ") + std::strerror(errno));
    if (ready == 0) continue;
    char chunk[4096];
    const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error("qtest: connection lost waiting for the reply to \"" + command + "\": " + std::strerror(errno));
    if (n == 0) throw Error("qtest: connection closed waiting for the reply to \"" + command + "\"");
    buffer_.append(chunk, static_cast<size_t>(n));
    // Limits buffer_ when the peer sends data that never contains a newline.
    if (buffer_.size() > 65536) throw Error("qtest: reply to \"" + command + "\" is not a line");
  }
}

std::string QtestClient::Reply(const std::string& command) {
  for (;;) {
    std::string reply = ReadLine(command);
    if (reply.rfind("IRQ", 0) == 0) continue;  // interrupt notices come in between
    // Counts every reply that is not an IRQ notice, including one about to be thrown as an error.
    ++commands_;
    if (reply == "OK") return {};
    if (reply.rfind("OK ", 0) == 0) return reply.substr(3);
    throw Error("qtest: \"" + command + "\" answered \"" + reply + "\"");
  }
}

void QtestClient::Flush() {
  // Each entry is popped before its reply is read, so a failed reply is not read again by a later
  // Flush.
  while (!posted_.empty()) {
    const std::string command = posted_.front();
    posted_.pop_front();
    Reply(command);
  }
}

std::string QtestClient::Command(const std::string& line) {
  // Replies come in order: first those of the posted writes, then this one.
  Send(line + "\n", line);
  Flush();
  return Reply(line);
}

void QtestClient::PostedWritel(uint64_t address, uint32_t value) {
  // A bounded queue keeps the replies QEMU has to buffer small.
  if (posted_.size() >= kMaxPosted) Flush();
  const std::string line = "writel " + Hex(address) + " " + Hex(value);
  // Sent before it is queued, so a failed send leaves no entry waiting for a reply that will never
  // come.
  Send(line + "\n", line);
  posted_.push_back(line);
}

uint64_t QtestClient::ValueCommand(const std::string& line, uint64_t maximum) {
  const std::string text = Command(line);
  uint64_t value = 0;
  // For example, readw answered "OK 0x10000" fails here: the text parses, but the value exceeds
  // 0xFFFF.
  if (!ParseHex(text, &value) || value > maximum)
    throw Error("qtest: \"" + line + "\" answered \"OK " + text + "\", not a value");
  return value;
}

void QtestClient::outl(uint16_t port, uint32_t value) { Command("outl " + Hex(port) + " " + Hex(value)); }

uint32_t QtestClient::inl(uint16_t port) {
  return static_cast<uint32_t>(ValueCommand("inl " + Hex(port), 0xFFFFFFFFu));
}

void QtestClient::writel(uint64_t address, uint32_t value) { Command("writel " + Hex(address) + " " + Hex(value)); }

uint32_t QtestClient::readl(uint64_t address) {
  return static_cast<uint32_t>(ValueCommand("readl " + Hex(address), 0xFFFFFFFFu));
}

void QtestClient::writew(uint64_t address, uint16_t value) { Command("writew " + Hex(address) + " " + Hex(value)); }

uint16_t QtestClient::readw(uint64_t address) {
  return static_cast<uint16_t>(ValueCommand("readw " + Hex(address), 0xFFFFu));
}

void QtestClient::writeb(uint64_t address, uint8_t value) { Command("writeb " + Hex(address) + " " + Hex(value)); }

uint8_t QtestClient::readb(uint64_t address) { return static_cast<uint8_t>(ValueCommand("readb " + Hex(address), 0xFFu)); }
