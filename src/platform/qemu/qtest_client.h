#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

// QEMU's qtest protocol on a connected stream socket: one command per line,
// answered by "OK" or "OK VALUE". Anything else ("FAIL ...", "ERR ...", a
// value that does not parse) is an error, and so are a closed socket and a
// reply that does not come in time. Asynchronous "IRQ ..." lines may arrive
// between a command and its reply; they are skipped.
class QtestClient {
 public:
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Takes ownership of the connected socket.
  explicit QtestClient(int socket, int replyTimeoutMilliseconds = 10000);
  ~QtestClient();
  QtestClient(const QtestClient&) = delete;
  QtestClient& operator=(const QtestClient&) = delete;

  void outl(uint16_t port, uint32_t value);
  uint32_t inl(uint16_t port);
  void writel(uint64_t address, uint32_t value);
  uint32_t readl(uint64_t address);
  void writew(uint64_t address, uint16_t value);
  uint16_t readw(uint64_t address);
  void writeb(uint64_t address, uint8_t value);
  uint8_t readb(uint64_t address);

  // A writel whose reply is collected later, as a PCI bus posts a memory
  // write: the next command, Flush() or a full queue of posted writes reads
  // the replies, and a posted write that failed is reported there.
  void PostedWritel(uint64_t address, uint32_t value);
  // Collects the replies of every posted write.
  void Flush();

  // Sends one command line (without the newline) and returns the text after
  // "OK" (empty for a plain "OK"); the replies of posted writes, which come
  // first, are collected on the way.
  // The line must hold only the command's own well-formed words: QEMU aborts
  // on a malformed number.
  std::string Command(const std::string& line);

  // Commands answered so far (for figures and tests).
  uint64_t commandCount() const { return commands_; }

 private:
  std::string ReadLine(const std::string& command);
  // The next reply that is not an interrupt notice, as the text after "OK".
  std::string Reply(const std::string& command);
  uint64_t ValueCommand(const std::string& line, uint64_t maximum);
  void Send(const std::string& text, const std::string& command);

  int socket_;
  int replyTimeoutMilliseconds_;
  std::string buffer_;
  uint64_t commands_ = 0;
  std::deque<std::string> posted_;  // posted commands whose replies are still due
};
