#include "platform/qemu/qtest_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The QEMU end of the socket: a thread that reads command lines and answers
// each with the next step of its script. Lines beyond the script get no
// answer. It stops when the client closes its end (or after 5 s of silence).
class FakeQemu {
 public:
  // One answer to one received line: `chunks` may be empty, which means no answer at all.
  struct Step {
    std::vector<std::string> chunks;  // written one at a time, a little apart
    bool close = false;               // then close the socket
  };
  static Step Reply(std::vector<std::string> chunks) { return {std::move(chunks), false}; }
  static Step Close() { return {{}, true}; }

  explicit FakeQemu(std::vector<Step> script) {
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of any process this one executes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    client_ = fds[0];
    peer_ = fds[1];
    // The thread owns a moved copy of the script and starts waiting in poll at once.
    thread_ = std::thread([this, script = std::move(script)] { Run(script); });
  }
  // Closing the client end first makes the thread's recv see end of stream, so the join does not
  // wait out the 5 s poll. When the end was taken by TakeClientSocket, client_ is -1 and the
  // QtestClient owns and closes it.
  ~FakeQemu() {
    if (client_ >= 0) ::close(client_);
    Join();
    if (peer_ >= 0) ::close(peer_);
  }
  FakeQemu(const FakeQemu&) = delete;
  FakeQemu& operator=(const FakeQemu&) = delete;

  // Hands over ownership; leaving -1 behind keeps the destructor from closing a socket the client
  // owns.
  int TakeClientSocket() { return std::exchange(client_, -1); }

  // Waits for the thread to stop; then lines() and sawEnd() are final.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool sawEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sawEnd_;
  }

 private:
  void Run(const std::vector<Step>& script) {
    std::string pending;
    size_t step = 0;
    for (;;) {
      pollfd wait{peer_, POLLIN, 0};
      // Five seconds without input, or a poll error, ends the thread and leaves sawEnd_ false.
      if (::poll(&wait, 1, 5000) <= 0) return;
      char chunk[4096];
      const ssize_t n = ::recv(peer_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Zero from recv is an orderly close by the client; a receive error leaves sawEnd_ false.
        sawEnd_ = n == 0;
        return;
      }
      pending.append(chunk, static_cast<size_t>(n));
      // Handles every complete line; a partial line stays in `pending` until more bytes arrive.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(pending.substr(0, end));
        }
        pending.erase(0, end + 1);
        // Lines beyond the script are recorded but get no answer.
        if (step >= script.size()) continue;
        const Step& s = script[step++];
        for (size_t i = 0; i < s.chunks.size(); ++i) {
          if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          WriteAll(s.chunks[i]);
        }
        // After its chunks are written, a closing step shuts this end, so the client sees end of
        // stream, and the thread stops.
        if (s.close) {
          ::close(std::exchange(peer_, -1));
          return;
        }
      }
    }
  }

  void WriteAll(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      // MSG_NOSIGNAL turns a send to a closed client into an error return rather than SIGPIPE; the
      // rest of the text is then dropped.
      const ssize_t n = ::send(peer_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  int client_ = -1;
  int peer_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  bool sawEnd_ = false;
};

using Step = FakeQemu::Step;

class QtestClientTest : public ::testing::Test {
 protected:
  // The reply timeout defaults to 3000 ms. A second Connect replaces both the peer and the client.
  QtestClient& Connect(std::vector<Step> script, int replyTimeoutMilliseconds = 3000) {
    peer = std::make_unique<FakeQemu>(std::move(script));
    client = std::make_unique<QtestClient>(peer->TakeClientSocket(), replyTimeoutMilliseconds);
    return *client;
  }
  // Closes the client and returns every line the peer received.
  std::vector<std::string> Hangup() {
    // Destroying the client closes its socket, which ends the peer thread's loop so Join returns
    // promptly.
    client.reset();
    peer->Join();
    return peer->lines();
  }

  std::unique_ptr<FakeQemu> peer;  // declared first: the client goes first
  std::unique_ptr<QtestClient> client;
};

TEST_F(QtestClientTest, SendsCommandLinesAndParsesValues) {
  QtestClient& qtest = Connect({
      FakeQemu::Reply({"OK\n"}),
      FakeQemu::Reply({"OK 0x00191011\n"}),
      FakeQemu::Reply({"OK 0xFFFFFFFF\n"}),
      FakeQemu::Reply({"OK 0x13d8\n"}),
      FakeQemu::Reply({"OK 0x0\n"}),
      FakeQemu::Reply({"OK\n"}),
      FakeQemu::Reply({"OK\n"}),
      FakeQemu::Reply({"OK\r\n"}),
      FakeQemu::Reply({"OK 0xff\r\n"}),
  });
  qtest.outl(0xCF8, 0x80001000);
  EXPECT_EQ(qtest.inl(0xCFC), 0x00191011u);
  EXPECT_EQ(qtest.readl(0xFEBFF008), 0xFFFFFFFFu);
  EXPECT_EQ(qtest.readw(0xFEBFF02C), 0x13D8u);
  // Addresses above 32 bits are sent in full.
  EXPECT_EQ(qtest.readb(0x100000000ull), 0u);
  qtest.writel(0xFEBFF000, 0);
  qtest.writew(0x200000, 0xBEEF);
  qtest.writeb(0x200002, 0x7F);
  // This reply ends in "\r\n", and the value 0xff must still be parsed.
  EXPECT_EQ(qtest.readb(0x200002), 0xFFu);
  // All nine commands got an OK, so all nine count.
  EXPECT_EQ(qtest.commandCount(), 9u);

  // The client writes hex in lower case, with no leading zeros, and a zero value as "0x0".
  const std::vector<std::string> expected = {
      "outl 0xcf8 0x80001000", "inl 0xcfc",          "readl 0xfebff008",
      "readw 0xfebff02c",      "readb 0x100000000",  "writel 0xfebff000 0x0",
      "writew 0x200000 0xbeef", "writeb 0x200002 0x7f", "readb 0x200002",
  };
  EXPECT_EQ(Hangup(), expected);
  EXPECT_TRUE(peer->sawEnd()) << "the client did not close its socket";
}

TEST_F(QtestClientTest, CommandReturnsTheTextAfterOk) {
  QtestClient& qtest = Connect({FakeQemu::Reply({"OK\n"}), FakeQemu::Reply({"OK 0x1 0x2\n"})});
  // A bare OK gives an empty string, and any text after "OK " comes back as it is.
  EXPECT_EQ(qtest.Command("clock_step 1000"), "");
  EXPECT_EQ(qtest.Command("anything"), "0x1 0x2");
  EXPECT_EQ(Hangup(), (std::vector<std::string>{"clock_step 1000", "anything"}));
}

TEST_F(QtestClientTest, SkipsInterruptNoticesBeforeTheReply) {
  QtestClient& qtest = Connect({
      FakeQemu::Reply({"IRQ raise 10\nIRQ lower 10\nOK 0x1234\n"}),
      // Notices in writes of their own, and one after the reply that must not
      // be taken for the next command's answer.
      FakeQemu::Reply({"IRQ raise 10\n", "IRQ lower 10\n", "OK 0x8\nIRQ raise 11\n"}),
      FakeQemu::Reply({"OK\n"}),
  });
  EXPECT_EQ(qtest.readw(0xFEBFF000), 0x1234u);
  EXPECT_EQ(qtest.readl(0xFEBFF028), 0x8u);
  qtest.outl(0xCF8, 0);
  EXPECT_EQ(qtest.commandCount(), 3u);
  EXPECT_EQ(Hangup().size(), 3u);
}

TEST_F(QtestClientTest, ReassemblesRepliesSplitAcrossWrites) {
  QtestClient& qtest = Connect({
      FakeQemu::Reply({"O", "K 0x12", "34", "5678", "\n"}),
      FakeQemu::Reply({"OK 0xab\nIR", "Q lower 10\n"}),  // the leftover half line stays buffered
      FakeQemu::Reply({"OK", "\n"}),
  });
  // The five chunks join into one line, "OK 0x12345678".
  EXPECT_EQ(qtest.readl(0xFEBFF000), 0x12345678u);
  EXPECT_EQ(qtest.readb(0x200000), 0xABu);
  qtest.writeb(0x200000, 1);
  EXPECT_EQ(qtest.commandCount(), 3u);
}

TEST_F(QtestClientTest, GivesUpWhenNoReplyComesInTime) {
  // A 200 ms timeout is set, and only the outl gets an answer, so the readl must time out.
  QtestClient& qtest = Connect({FakeQemu::Reply({"OK\n"})}, 200);
  qtest.outl(0xCF8, 0x80000000);
  const auto start = std::chrono::steady_clock::now();
  try {
    qtest.readl(0xFEBFF008);
    ADD_FAILURE() << "no error";
  } catch (const QtestClient::Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"readl 0xfebff008\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("200 ms"), std::string::npos) << e.what();
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait must last at least about the 200 ms timeout, and well under 2 s.
  EXPECT_GE(waited, std::chrono::milliseconds(190));
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(qtest.commandCount(), 1u);  // the unanswered command does not count
}

// ---- Replies that are errors ----

struct ErrorCase {
  const char* name;
  std::function<void(QtestClient&)> call;
  // Each case's message must contain this line in double quotes.
  const char* command;  // the line the client sends; the message names it
  Step step;            // what the peer does with it
  const char* detail;   // further text the message holds
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class QtestClientErrorTest : public QtestClientTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(QtestClientErrorTest, ThrowsNamingTheCommand) {
  const ErrorCase& c = GetParam();
  // The 200 ms timeout keeps the no-reply cases short.
  QtestClient& qtest = Connect({c.step}, 200);
  const auto start = std::chrono::steady_clock::now();
  try {
    c.call(qtest);
    ADD_FAILURE() << "no error";
  } catch (const QtestClient::Error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("\"" + std::string(c.command) + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.detail), std::string::npos) << message;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Exactly one line reached the peer, so the client sent nothing further after the error.
  EXPECT_EQ(Hangup(), std::vector<std::string>{c.command});
}

// 70000 bytes with no newline, used by EndlessLine, whose error must say "not a line".
const std::string kLongGarbage(70000, 'x');

// The range cases (0x1ffff, 0x100, 0x100000000) each exceed the width of the read. NoPrefix and
// BarePrefix lack hex digits after "0x", or lack "0x" itself. PeerClosesMidReply sends a notice
// and the partial line "OK 0x1", then closes.
INSTANTIATE_TEST_SUITE_P(
    QtestClient, QtestClientErrorTest,
    ::testing::Values(
        ErrorCase{"Fail", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"FAIL unknown command\n"}), "FAIL unknown command"},
        ErrorCase{"Err", [](QtestClient& q) { q.outl(0xCF8, 0x80001000); }, "outl 0xcf8 0x80001000",
                  FakeQemu::Reply({"ERR bad port\n"}), "ERR bad port"},
        ErrorCase{"NotOk", [](QtestClient& q) { q.writel(0x200000, 1); }, "writel 0x200000 0x1",
                  FakeQemu::Reply({"OKAY\n"}), "OKAY"},
        ErrorCase{"EmptyLine", [](QtestClient& q) { q.writew(0x200000, 1); }, "writew 0x200000 0x1",
                  FakeQemu::Reply({"\n"}), "answered"},
        ErrorCase{"WordOutOfRange", [](QtestClient& q) { q.readw(0xFEBFF000); }, "readw 0xfebff000",
                  FakeQemu::Reply({"OK 0x1ffff\n"}), "0x1ffff"},
        ErrorCase{"ByteOutOfRange", [](QtestClient& q) { q.readb(0xFEBFF000); }, "readb 0xfebff000",
                  FakeQemu::Reply({"OK 0x100\n"}), "0x100"},
        ErrorCase{"LongOutOfRange", [](QtestClient& q) { q.inl(0xCFC); }, "inl 0xcfc",
                  FakeQemu::Reply({"OK 0x100000000\n"}), "0x100000000"},
        ErrorCase{"NotHex", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"OK zz\n"}), "zz"},
        ErrorCase{"NoPrefix", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"OK 1234\n"}), "1234"},
        ErrorCase{"BarePrefix", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"OK 0x\n"}), "0x"},
        ErrorCase{"TrailingWord", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"OK 0x12 0x34\n"}), "0x12 0x34"},
        ErrorCase{"NoValue", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({"OK\n"}), "not a value"},
        ErrorCase{"PeerCloses", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008", FakeQemu::Close(),
                  "closed"},
        ErrorCase{"PeerClosesMidReply", [](QtestClient& q) { q.inl(0xCFC); }, "inl 0xcfc",
                  FakeQemu::Step{{"IRQ raise 10\nOK 0x1"}, true}, "closed"},
        ErrorCase{"NoReply", [](QtestClient& q) { q.readb(0x200000); }, "readb 0x200000",
                  FakeQemu::Reply({}), "no reply"},
        ErrorCase{"OnlyInterruptNotices", [](QtestClient& q) { q.readb(0x200000); }, "readb 0x200000",
                  FakeQemu::Reply({"IRQ raise 10\n", "IRQ lower 10\n"}), "no reply"},
        ErrorCase{"EndlessLine", [](QtestClient& q) { q.readl(0xFEBFF008); }, "readl 0xfebff008",
                  FakeQemu::Reply({kLongGarbage}), "not a line"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The two posted writes are sent without waiting, so nothing has counted yet. The readl then
// collects their two OKs, skipping the IRQ notice, before it takes its own "OK 0x5".
TEST_F(QtestClientTest, PostedWritesGoOutAtOnceAndTheirRepliesAreCollectedByTheNextCommand) {
  // The peer answers the posted writes late (in one burst with the read's reply).
  QtestClient& qtest = Connect({FakeQemu::Reply({}), FakeQemu::Reply({}),
                                FakeQemu::Reply({"OK\nIRQ raise 10\nOK\nOK 0x5\n"})});
  qtest.PostedWritel(0xfebff048, 0x4801);
  qtest.PostedWritel(0xfebff048, 0x4803);
  EXPECT_EQ(qtest.commandCount(), 0u) << "no reply was waited for";
  EXPECT_EQ(qtest.readl(0xfebff048), 0x5u);
  EXPECT_EQ(qtest.commandCount(), 3u);
  EXPECT_EQ(Hangup(), (std::vector<std::string>{"writel 0xfebff048 0x4801", "writel 0xfebff048 0x4803",
                                                "readl 0xfebff048"}));
}

TEST_F(QtestClientTest, APostedWriteThatFailedIsReportedByTheNextCommandUnderItsOwnName) {
  // The second posted write is answered FAIL. The error surfaces in the readl, but it is named
  // after that write's command, not the read.
  QtestClient& qtest = Connect({FakeQemu::Reply({"OK\n"}), FakeQemu::Reply({"FAIL (msg)\n"}),
                                FakeQemu::Reply({"OK 0x0\n"})});
  qtest.PostedWritel(0xfebff048, 0x1);
  qtest.PostedWritel(0xfebff048, 0x2);
  try {
    qtest.readl(0xfebff000);
    FAIL() << "the failed write went unnoticed";
  } catch (const QtestClient::Error& error) {
    EXPECT_NE(std::string(error.what()).find("\"writel 0xfebff048 0x2\" answered \"FAIL (msg)\""), std::string::npos)
        << error.what();
  }
}

TEST_F(QtestClientTest, ALongRunOfPostedWritesWaitsForRepliesInBoundedBatches) {
  // A peer that answers nothing until 64 writes are out, then all of them:
  // the client must stop and collect before it sends the 65th.
  std::string burst;
  for (int i = 0; i < 64; ++i) burst += "OK\n";
  // Writes 1 to 63 get no answer; the 64th line brings all 64 OKs at once, and the 65th gets its
  // own OK.
  std::vector<Step> script(63, FakeQemu::Reply({}));
  script.push_back(FakeQemu::Reply({burst}));
  script.push_back(FakeQemu::Reply({"OK\n"}));
  QtestClient& qtest = Connect(std::move(script), 1000);
  for (int i = 0; i < 65; ++i) qtest.PostedWritel(0xfebff048, static_cast<uint32_t>(i));
  // A count of 64 shows the client collected the first 64 replies before sending the 65th write.
  // Flush then collects the last reply.
  EXPECT_EQ(qtest.commandCount(), 64u);
  qtest.Flush();
  EXPECT_EQ(qtest.commandCount(), 65u);
}

}  // namespace
