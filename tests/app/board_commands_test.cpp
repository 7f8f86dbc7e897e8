/*
 * Tests board_commands over a MainDialog on a fake configuration system with two adapters, at bus
 * 0 devices 3 and 4, by comparing the results log's lines in the order the list shows them. A
 * subclass refuses writes to device 4 to check that refused boards are reported, skipped and never
 * made current.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "support/fake_config_system.h"

namespace {

// Two adapters on bus 0 with unknown cards (the default detection): no tests,
// configuration registers shown by name.
class BoardCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each adapter gets its own value at index 11 of what Add returns.
    system.Add(0, 3, 0x00191011, 0x02000041)[11] = 0x043013D8;
    system.Add(0, 4, 0x00191011, 0x02000041)[11] = 0x010013D8;
    ASSERT_EQ(system.ScanBuses(), nullptr);
    dialog.Initialise();
    // Cleared after Initialise, so only the command under test appears; onAppend is hooked up
    // afterwards.
    log.Clear();
    log.onAppend = [this](const std::string& line) { written.push_back(line); };
  }
  // The lines as the list shows them, oldest first.
  std::vector<std::string> Shown() const { return {log.Lines().rbegin(), log.Lines().rend()}; }

  FakeConfigSystem system;
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{system, log};
  std::vector<std::string> written;
  const std::string sep = ResultsLog::Separator();
};

TEST_F(BoardCommandsTest, ResetLogsEveryBoard) {
  board_commands::Reset(dialog);
  EXPECT_EQ(Shown(), (std::vector<std::string>{sep, "Bus=00 Dev=03 Reset Complete", "Bus=00 Dev=04 Reset Complete", sep}));
}

// On a real PC the backend refuses functions it must not touch: the window
// program's commands leave them alone and say why, as the command line does.
class RefusingSystem : public FakeConfigSystem {
 public:
  std::string WriteRefusal(int bus, int device) override {
    // An empty answer means the board may be touched.
    return bus == 0 && device == 4 ? "board 0:4 (0000:00:04.0) is owned by a kernel driver" : "";
  }
};

TEST(BoardCommandsRefusal, ARefusedBoardIsNeitherWalkedNorMadeCurrent) {
  RefusingSystem system;
  system.Add(0, 3, 0x00191011, 0x02000041)[11] = 0x043013D8;
  system.Add(0, 4, 0x00191011, 0x02000041)[11] = 0x010013D8;
  ASSERT_EQ(system.ScanBuses(), nullptr);
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{system, log};
  dialog.Initialise();
  log.Clear();
  board_commands::Reset(dialog);
  const std::vector<std::string> shown{log.Lines().rbegin(), log.Lines().rend()};
  EXPECT_EQ(shown, (std::vector<std::string>{ResultsLog::Separator(), "Bus=00 Dev=03 Reset Complete",
                                             "Refusing to touch the board: board 0:4 (0000:00:04.0) is owned by a kernel driver",
                                             ResultsLog::Separator()}));
  // Device 3 staying selected shows that the walk never selected device 4.
  EXPECT_EQ(system.selectedDevice, 3) << "the refused function was never selected";

  dialog.Click({1});
  EXPECT_FALSE(dialog.MakeCurrent());
  // Holds either way: if device 4 was never selected, the current card must not read as refused.
  EXPECT_TRUE(dialog.CurrentCardRefused() == (system.selectedDevice == 4));
  dialog.Click({0});
  EXPECT_TRUE(dialog.MakeCurrent());
  EXPECT_FALSE(dialog.CurrentCardRefused());
}

TEST_F(BoardCommandsTest, BdLevelOnCardsWithoutTestsStillFramesEachBoard) {
  board_commands::BdLevel(dialog);
  EXPECT_EQ(Shown(), (std::vector<std::string>{sep, "Testing Board 00 Device 03", "", "Testing Board 00 Device 04", "",
                                               sep}));
  // Unlike the refusal case, both boards are walked, so device 4 is the last one selected.
  EXPECT_EQ(system.selectedDevice, 4) << "the walk leaves the last selected row current";
}

TEST_F(BoardCommandsTest, EchoServerAfterBdLevel) {
  dialog.Click({1});
  board_commands::BdLevelEcho(dialog);
  EXPECT_EQ(Shown(), (std::vector<std::string>{sep, "Testing Board 00 Device 04", "", sep, sep,
                                               "Testing Board 00 Device 04", sep}));
}

TEST_F(BoardCommandsTest, TestSelectedWithNothingSelected) {
  dialog.Click({0});
  EXPECT_EQ(board_commands::TestSelected(dialog), 0);
  const std::string header = sep + " Bus=0 Dev=3";
  EXPECT_EQ(Shown(), (std::vector<std::string>{header, "|------------------------------| 1", "Total Errors=0", header}));
}

TEST_F(BoardCommandsTest, DumpListsEveryPositionAbsentNamesAsNull) {
  dialog.Click({1});
  board_commands::DumpPciInfo(dialog);
  const std::vector<std::string> shown = Shown();
  // A header, then one line per configuration word at offsets 0x00 to 0x3c, then a trailer: 1 + 16
  // + 1 = 18. shown[k] has offset (k - 1) * 4, so shown[14] is 0x34 and shown[16] is 0x3c.
  ASSERT_EQ(shown.size(), 18u);
  EXPECT_EQ(shown.front(), sep + " Bus=0 Dev=4");
  // An Unknown Card shows its function's own configuration space.
  EXPECT_EQ(shown[1], "Unknown Card Bus 00 Slot 04 :: PCI Configuration :: Identification @ 0x00 = 0x00191011");
  EXPECT_EQ(shown[14], "Unknown Card Bus 00 Slot 04 :: PCI Configuration :: (null) @ 0x34 = 0x00000000");
  EXPECT_EQ(shown[16], "Unknown Card Bus 00 Slot 04 :: PCI Configuration :: Latency and Interrupts @ 0x3c = 0x00000000");
  // The trailer differs from the header only by its trailing space.
  EXPECT_EQ(shown.back(), sep + " Bus=0 Dev=4 ");
}

}  // namespace
