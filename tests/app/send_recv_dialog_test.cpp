#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/send_recv_dialog.h"
#include "cards/adapter_bench.h"

namespace {

const DialogMessage kAddressMessage{"Address not set correctly due to invalid entry", "Error"};
const DialogMessage kSizeMessage{"Please enter an integer between 46 and 1500.", "PCI Diagnostics"};

// The R83 of the built-in bench, whose segment holds an echo station that
// sends every frame addressed to it back with the addresses exchanged.
class SendRecvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card = bench.Select(0, 3);
    ASSERT_NE(card, nullptr);
  }
  // Polls until `done` or a few seconds have passed.
  template <typename Done>
  bool PollUntil(SendRecvDialog& dialog, Done done) {
    const uint64_t limit = bench.system().MonotonicMicroseconds() + 5000000;
    while (!done()) {
      if (bench.system().MonotonicMicroseconds() > limit) return false;
      dialog.Poll(2000);
    }
    return true;
  }

  AdapterBench bench;
  DEC21143_Card* card = nullptr;
  const std::string station = "02:00:00:00:00:ee";
};

TEST_F(SendRecvTest, SendCountSendsCountFramesAndListsTheEchoesAsTheyArrive) {
  SendRecvDialog dialog(*card);
  ASSERT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.destinationText, "00:00:00:00:00:00");
  EXPECT_EQ(dialog.sourceText, "02:13:d8:00:03:00");
  dialog.destinationText = station;
  dialog.LeaveDestination();
  dialog.packetSizeText = "100";
  dialog.countText = "25";
  ASSERT_TRUE(dialog.SendCount());
  ASSERT_TRUE(PollUntil(dialog, [&] { return !dialog.Sending() && dialog.framesReceived == 25; }));
  EXPECT_EQ(dialog.framesSent, 25u);
  EXPECT_EQ(dialog.bytesSent, 25u * 114);
  ASSERT_EQ(dialog.Received().size(), 25u);
  const ReceivedFrame& first = dialog.Received().front();
  EXPECT_EQ(first.source.Format(), station);
  EXPECT_EQ(first.destination.Format(), "02:13:d8:00:03:00");
  EXPECT_EQ(first.type, SendRecvDialog::kFrameType);
  EXPECT_EQ(first.length, 114);
  const std::string line = SendRecvDialog::ListLine(first);
  EXPECT_NE(line.find("02:00:00:00:00:ee  02:13:d8:00:03:00  88B5   114"), std::string::npos) << line;

  // The incrementing payload, as "View Packet" dumps it.
  const std::vector<std::string> dump = dialog.ViewPacket(0);
  ASSERT_EQ(dump.size(), 8u);  // 114 bytes, 16 a line
  EXPECT_EQ(dump[0], "0000: 02 13 D8 00 03 00 02 00 00 00 00 EE 88 B5 00 01");
  EXPECT_EQ(dump[7], "0070: 62 63");
  EXPECT_TRUE(dialog.ViewPacket(25).empty());

  dialog.ClearList();
  EXPECT_TRUE(dialog.Received().empty());
  EXPECT_EQ(dialog.framesReceived, 25u) << "the counters go on";
  EXPECT_TRUE(dialog.messages.List().empty());
}

TEST_F(SendRecvTest, ContinuousSendsUntilStopWithTheOperatorsPattern) {
  SendRecvDialog dialog(*card);
  ASSERT_TRUE(dialog.Open());
  dialog.destinationText = station;
  dialog.LeaveDestination();
  dialog.payload = PayloadKind::Specific;
  dialog.patternText = "aa 55\n0f";
  ASSERT_TRUE(dialog.Continuous());
  ASSERT_TRUE(PollUntil(dialog, [&] { return dialog.framesReceived >= 200 && dialog.throughput > 0; }));
  dialog.Stop();
  EXPECT_FALSE(dialog.Sending());
  const uint64_t sent = dialog.framesSent;
  dialog.Poll(20000);
  EXPECT_EQ(dialog.framesSent, sent);
  const std::vector<std::string> dump = dialog.ViewPacket(0);
  EXPECT_EQ(dump[0].substr(48), "AA 55");  // bytes 14 and 15: the pattern starts the payload
  EXPECT_EQ(dump[1], "0010: 0F AA 55 0F AA 55 0F AA 55 0F AA 55 0F AA 55 0F");
  EXPECT_GT(std::stod(dialog.ThroughputText()), 0.0);
}

// The frames' times and the throughput are read by a person: while the
// dialog is open the bench does not run ahead of real time, however long the
// board waits for its wire; closed, board runs skip their sleeps again.
// A front end's list taken up to date look by look holds exactly the lines of
// the frames the dialog keeps, also once the oldest have been let go.
TEST_F(SendRecvTest, AListKeptByUpdateListShowsTheFramesTheDialogKeeps) {
  SendRecvDialog dialog(*card);
  ASSERT_TRUE(dialog.Open());
  dialog.destinationText = station;
  std::deque<std::string> list;
  uint64_t listed = 0;
  const auto look = [&] {
    const SendRecvDialog::ListUpdate update = dialog.UpdateList(&listed, list.size());
    for (const std::string& line : update.append) list.push_back(line);
    for (size_t i = 0; i < update.dropFromTop; ++i) list.pop_front();
  };
  const auto expected = [&] {
    std::deque<std::string> lines;
    for (const ReceivedFrame& frame : dialog.Received()) lines.push_back(SendRecvDialog::ListLine(frame));
    return lines;
  };
  for (const uint64_t total : {uint64_t{25}, uint64_t{25} + SendRecvDialog::kListLimit - 10, uint64_t{30} + SendRecvDialog::kListLimit}) {
    dialog.countText = std::to_string(total - dialog.framesSent);
    ASSERT_TRUE(dialog.SendCount());
    ASSERT_TRUE(PollUntil(dialog, [&] { return !dialog.Sending() && dialog.framesReceived == total; }));
    look();
    EXPECT_EQ(list, expected()) << "after " << total << " frames";
  }
  EXPECT_EQ(list.size(), SendRecvDialog::kListLimit);
  dialog.ClearList();
  list.clear();
  look();
  EXPECT_TRUE(list.empty()) << "frames listed before the list was cleared do not come back";
}

TEST_F(SendRecvTest, TimesAndRatesAreRealTime) {
  const sim::Clock& clock = bench.system().machine().clock();
  SendRecvDialog dialog(*card);
  const auto start = std::chrono::steady_clock::now();  // the frames' times count from the opening
  ASSERT_TRUE(dialog.Open());
  const uint64_t skipped = clock.skipped();
  dialog.destinationText = station;
  dialog.packetSizeText = "1500";
  ASSERT_TRUE(dialog.Continuous());
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1200)) dialog.Poll(20000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(clock.skipped(), skipped);
  ASSERT_FALSE(dialog.Received().empty());
  EXPECT_LE(dialog.Received().back().seconds, seconds);
  // Sent and received share one 100 Mb/s full-duplex wire: at most 200 Mbit/s.
  EXPECT_GT(dialog.throughput, 0);
  EXPECT_LE(dialog.throughput, 200.0);
  dialog.Close();
  const uint64_t closed = clock.skipped();
  bench.system().SleepMilliseconds(2000);
  EXPECT_EQ(clock.skipped(), closed + 2000000);
}

TEST_F(SendRecvTest, RefusedInputSendsNothing) {
  SendRecvDialog dialog(*card);
  ASSERT_TRUE(dialog.Open());

  dialog.destinationText = "00:11:22";
  dialog.LeaveDestination();
  dialog.sourceText = "00:11:22:33:44:55";
  dialog.LeaveSource();
  EXPECT_EQ(dialog.source.Format(), "00:11:22:33:44:55");
  for (const char* size : {"45", "1501", ""}) {
    dialog.packetSizeText = size;
    dialog.LeaveSource();
    EXPECT_FALSE(dialog.SendCount());
  }
  dialog.packetSizeText = "46";
  dialog.countText = "0";
  EXPECT_FALSE(dialog.SendCount());
  dialog.countText = "3";
  dialog.destinationText = "02:00:00:00:00:ee";
  dialog.payload = PayloadKind::Specific;
  dialog.patternText = "zz";
  EXPECT_FALSE(dialog.SendCount());
  EXPECT_FALSE(dialog.Continuous());
  dialog.Poll(5000);
  EXPECT_EQ(dialog.framesSent, 0u);
  EXPECT_EQ(dialog.messages.List(),
            (std::vector<DialogMessage>{kAddressMessage, kSizeMessage, kSizeMessage, kSizeMessage, kSizeMessage,
                                        kSizeMessage, kSizeMessage,
                                        {"Please enter an integer between 1 and 1000000000.", "PCI Diagnostics"},
                                        {SendRecvDialog::kPatternError, "Error"},
                                        {SendRecvDialog::kPatternError, "Error"}}));
}

TEST(SendRecvDialog, AnEngineThatCannotOpenIsReportedAndTheDialogIsNotShown) {
  AdapterBench bench({}, kDetectUnknown);
  bench.system().SelectDevice(0, 3);
  SendRecvDialog dialog(*bench.system().card);
  EXPECT_FALSE(dialog.Open());
  ASSERT_EQ(dialog.messages.List().size(), 1u);
  EXPECT_EQ(dialog.messages.List()[0].caption, "Error");
  EXPECT_FALSE(dialog.IsOpen());
}

TEST(FramePayload, PatternsAreHexadecimalBytes) {
  struct Case {
    const char* text;
    std::optional<std::vector<uint8_t>> bytes;
  };
  const Case cases[] = {
      {"AA 55 0f", std::vector<uint8_t>{0xAA, 0x55, 0x0F}},
      {"aa550F", std::vector<uint8_t>{0xAA, 0x55, 0x0F}},
      {"1,2:3\n0x44", std::vector<uint8_t>{0x01, 0x02, 0x03, 0x44}},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"AA5", std::nullopt},
      {"GG", std::nullopt},
      {"AA -1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FramePayload::ParsePattern(c.text), c.bytes) << c.text;

  uint8_t out[5];
  FramePayload incrementing(PayloadKind::Incrementing);
  incrementing.Fill(out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  FramePayload random(PayloadKind::Random);
  uint8_t a[64];
  uint8_t b[64];
  random.Fill(a, 64);
  random.Fill(b, 64);
  EXPECT_NE(std::vector<uint8_t>(a, a + 64), std::vector<uint8_t>(b, b + 64)) << "fresh bytes for every frame";
}

}  // namespace
