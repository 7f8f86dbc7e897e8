#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "cards/adapter_bench.h"

namespace {

// A good R51 and an R83 whose loopback drops frames.
constexpr const char* kBench = R"(
[machine]
description = "one good board, one faulty"

[[board]]
name = "good R51"
device = 2
model = "R51"
mac = "02:13:d8:00:02:00"

[[board]]
name = "loopback drops frames"
device = 8
model = "R83"
mac = "02:13:d8:00:08:00"
faults = { loopback_drops = true }
)";

struct BenchRun {
  explicit BenchRun(std::string_view bench, int detection = kDetectAutomatic) : adapters(bench, detection) {
    dialog.Initialise();
    log.onAppend = [this](const std::string& line) { written.push_back(line); };
  }
  // The lines after the run's closing separator.
  std::vector<std::string> Closing() const {
    const auto sep = std::find(written.rbegin(), written.rend(), ResultsLog::Separator());
    return {sep.base(), written.end()};
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : written)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  AdapterBench adapters;
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{adapters.system(), log};
  std::vector<std::string> written;
};

TEST(RunSummary, OneLinePerBoardNamesTheFailedTests) {
  BenchRun run(kBench);
  SummarisedBdLevel(run.dialog);
  const std::vector<std::string> closing = run.Closing();
  ASSERT_EQ(closing.size(), 2u);
  EXPECT_EQ(closing[0], "Summary Bus=00 Dev=02 R51: 8 passed");
  // The failed tests named are exactly those the run reported as FAILED.
  std::string named;
  for (const std::string& line : run.Starting("FAILED ")) named += (named.empty() ? "" : ", ") + line.substr(7, line.find(':') - 7);
  ASSERT_FALSE(named.empty()) << "the faulty board fails a test";
  EXPECT_EQ(closing[1].rfind("Summary Bus=00 Dev=08 R83: ", 0), 0u) << closing[1];
  EXPECT_NE(closing[1].find(" FAILED (" + named + ")"), std::string::npos) << closing[1];
  EXPECT_TRUE(ResultsLog::IsFailureLine(closing[1]));
}

TEST(RunSummary, ARunThatTestedNothingOrLeftOutTheEchoTestSaysSo) {
  BenchRun unknown({}, kDetectUnknown);
  SummarisedBdLevel(unknown.dialog);
  EXPECT_EQ(unknown.Closing(),
            (std::vector<std::string>{"Summary Bus=00 Dev=03 Unknown Card: no test ran",
                                      "Summary Bus=00 Dev=04 Unknown Card: no test ran",
                                      "Summary Bus=01 Dev=00 Unknown Card: no test ran",
                                      "No board was tested: no selected board has tests (an Unknown Card has none; "
                                      "choose its type under Startup Parameters)"}));

  BenchRun noServer(kBench);
  noServer.dialog.Click({0});
  SummarisedBdLevelEcho(noServer.dialog, nullptr);
  EXPECT_EQ(noServer.Closing(), (std::vector<std::string>{"Summary Bus=00 Dev=02 R51: 8 passed",
                                                          "Echo Test not run: no echo test server given under \"Echo "
                                                          "test server\""}));
}

}  // namespace

namespace {

TEST(RunSummary, EchoProgressIsToldOncePerCentAndClearedWhenTheTestEnds) {
  BenchRun run(kBench);
  run.dialog.Click({0});  // the R51 current, as the run makes each board
  RunSummary summary(run.dialog);
  std::vector<std::string> told;
  summary.progress = [&](const std::string& text) { told.push_back(text); };
  summary.BoardStarted(0, 2);
  for (int echoed = 0; echoed <= 8000; echoed += 16) summary.TestProgress("Echo Test", echoed, 8000);
  summary.TestFinished("Echo Test", nullptr, 0);
  ASSERT_EQ(told.size(), 102u);  // 0 % to 100 %, then the clearing
  EXPECT_EQ(told[0], "Echo Test: 0 of 8000 frames echoed (0 %)");
  EXPECT_EQ(told[50], "Echo Test: 4000 of 8000 frames echoed (50 %)");
  EXPECT_EQ(told[101], "");
  EXPECT_EQ(summary.Lines().front(), "Summary Bus=00 Dev=02 R51: 1 passed");
}

}  // namespace
