/*
 * Runs the orvdiag program to check its send and receive commands. Send streams counted frames to
 * an echo station and reports both totals, bad arguments end with status 2, and receive refuses
 * --seconds values outside its range. A receiver on one bench lists frames sent from a second
 * bench. The two helpers search captured output for a fragment or count its matches. The last test
 * holds an EchoPortsLock in scope for its whole run, and it waits for the receiver's board line
 * before sending.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/echo_ports_lock.h"
#include "support/orvdiag_process.h"
#include "support/run_orvdiag.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search restarts one character past each match, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SendCommand, SendsACountedStreamAndCountsTheEchoStationsAnswers) {
  const OrvdiagRun run = RunOrvdiag("send --board 0:3 --to 02:00:00:00:00:ee --count 40 --size 64");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Board 0:3 R83\n")) << run.out;
  // 3120 bytes over 40 frames is 78 bytes for each frame sent with --size 64, and the echoes must
  // total the same.
  EXPECT_TRUE(Has(run.out, "Sent 40 frames (3120 bytes)  Received 40 frames (3120 bytes)")) << run.out;

  const OrvdiagRun json =
      RunOrvdiag("--json send --board 0:4 --to 02:00:00:00:00:ee --count 10 --payload specific --pattern 'de ad'");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["frames_sent"], 10);
  EXPECT_EQ(report["frames_received"], 10);
}

TEST(SendCommand, RefusesWhatTheDialogRefuses) {
  const OrvdiagRun address = RunOrvdiag("send --board 0:3 --to 02:00:00 --count 1");
  EXPECT_EQ(address.status, 2);
  EXPECT_TRUE(Has(address.err, "Error: Address not set correctly due to invalid entry")) << address.err;
  const OrvdiagRun pattern = RunOrvdiag("send --board 0:3 --count 1 --payload specific --pattern xyz");
  EXPECT_EQ(pattern.status, 2);
  EXPECT_TRUE(Has(pattern.err, "The data pattern must be hexadecimal bytes")) << pattern.err;
  const OrvdiagRun size = RunOrvdiag("send --board 0:3 --count 1 --size 45");
  EXPECT_EQ(size.status, 2);
}

// --seconds must end: NaN, a length beyond a year, zero and negative zero are
// refused as for echo-server, before any board is touched.
TEST(ReceiveCommand, RefusesSecondsThatWouldNeverEnd) {
  // The last case shows that send takes --seconds under the same rule and gives the same message.
  const struct {
    const char* command;
    const char* seconds;
  } cases[] = {{"receive", "nan"}, {"receive", "1e300"}, {"receive", "-0"}, {"receive", "0"},
               {"receive", "inf"}, {"send --count 1", "0"}};
  for (const auto& c : cases) {
    const OrvdiagRun run = RunOrvdiag(std::string(c.command) + " --seconds " + c.seconds);
    EXPECT_EQ(run.status, 2) << c.command << " --seconds " << c.seconds;
    EXPECT_TRUE(Has(run.err, std::string("--seconds must be between 0.001 and 31536000, not ") + c.seconds))
        << run.err;
  }
}

// Two benches whose segments are joined over UDP: what one board sends, the
// other lists frame by frame. The stream is shorter than the receive ring
// (16 descriptors), which a polled receiver may have to take in one go.
TEST(ReceiveCommand, ListsEveryFrameAnotherBoardSendsIt) {
  EchoPortsLock ports;
  const std::string benches = std::string(ORV_SOURCE_DIR) + "/bench/";
  OrvdiagProcess receiver({"--bench", benches + "echo-b.toml", "receive", "--seconds", "20"});
  // The receiver must have printed its board line before the send starts, or early frames would go
  // unlisted.
  ASSERT_TRUE(receiver.WaitFor("Board 0:3 R83\n", std::chrono::seconds(20))) << receiver.Output();
  const OrvdiagRun send = RunOrvdiag("--bench '" + benches + "echo-a.toml' send --to 02:00:00:00:00:0b --count 12 --size 200");
  ASSERT_EQ(send.status, 0) << send.err;
  // Each 200-byte frame is counted as 214 bytes: 12 × 214 = 2568, which is also the length column
  // of the expected line below.
  EXPECT_TRUE(Has(send.out, "Sent 12 frames (2568 bytes)")) << send.out;
  const std::string line = "02:00:00:00:00:0a  02:00:00:00:00:0b  88B5   214\n";
  // Polls up to 100 times at 50 ms each, about 5 seconds, until all 12 lines appear; the wait for
  // "\x01" only serves as the pause.
  for (int i = 0; i < 100 && Occurrences(receiver.Output(), line) < 12; ++i)
    receiver.WaitFor("\x01", std::chrono::milliseconds(50));
  EXPECT_EQ(Occurrences(receiver.Output(), line), 12u) << receiver.Output();
  // The totals are checked only after the interrupt has ended the receive.
  EXPECT_EQ(receiver.Interrupt(), 0);
  EXPECT_TRUE(Has(receiver.Output(), "Received 12 frames (2568 bytes)")) << receiver.Output();
}

}  // namespace
