#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "cards/adapter_bench.h"

namespace {

// The built-in bench's three adapters, as the main dialog lists them.
class BusyStateTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog.Initialise(); }

  size_t Count(const std::string& prefix) const {
    return static_cast<size_t>(std::count_if(written.begin(), written.end(),
                                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  }

  AdapterBench bench;
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{bench.system(), log};
  std::vector<std::string> written;
};

// A window that dispatches its events while a line is appended lets a click
// reach the card list in the middle of a run; it must not make another
// function current (that frees the card the test is using).
TEST_F(BusyStateTest, ClicksAndCommandsAreRefusedWhileACommandRuns) {
  std::vector<bool> clicks;
  bool enabledDuringRun = false;
  log.onAppend = [&](const std::string& line) {
    written.push_back(line);
    if (line.rfind("Testing ", 0) == 0) {
      clicks.push_back(dialog.Click({2}));
      enabledDuringRun |= dialog.IsEnabled(Command::BdLevel);
      clicks.push_back(dialog.DoubleClick());
    }
  };
  board_commands::BdLevel(dialog);
  ASSERT_FALSE(clicks.empty());
  EXPECT_TRUE(std::none_of(clicks.begin(), clicks.end(), [](bool accepted) { return accepted; }));
  EXPECT_FALSE(enabledDuringRun);
  EXPECT_EQ(dialog.Selection(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(Count("Passed "), 24u) << "every board ran all eight tests";
  EXPECT_EQ(Count("FAILED "), 0u);

  // Once the run is over the list answers clicks again.
  EXPECT_FALSE(dialog.IsBusy());
  EXPECT_TRUE(dialog.Click({2}));
  EXPECT_TRUE(dialog.IsEnabled(Command::BdLevel));
}

TEST_F(BusyStateTest, AStopRequestEndsTheRunAtItsNextTest) {
  log.onAppend = [&](const std::string& line) {
    written.push_back(line);
    if (line == "Passed Configuration Writes") dialog.RequestStop();
  };
  board_commands::BdLevel(dialog);
  EXPECT_EQ(Count("Testing Board "), 1u) << "the boards after the stop are left alone";
  EXPECT_EQ(Count("Passed "), 2u);
  EXPECT_EQ(Count("Stopped by the operator"), 1u);
  EXPECT_EQ(written.back(), ResultsLog::Separator());

  // The next command starts afresh.
  written.clear();
  log.onAppend = [&](const std::string& line) { written.push_back(line); };
  board_commands::Reset(dialog);
  EXPECT_EQ(Count("Bus="), 3u);
}

TEST(MainDialogTexts, CommandsCarryTheirButtonCaptions) {
  std::vector<std::string> captions;
  for (Command command : MainDialog::kCommands) captions.push_back(MainDialog::CommandText(command));
  EXPECT_EQ(captions, (std::vector<std::string>{"Flash", "Reset", "BD Level", "Echo Server", "BD Level + Echo",
                                                "Dump PCI Info", "Test Selected", "EEProm", "Registers",
                                                "Current Card Settings", "Start Echo Server", "Send / Receive"}));
}

}  // namespace
