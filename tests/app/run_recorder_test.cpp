/*
 * Checks RunRecorder, which turns commands into runs reported to a sink made by a factory. The
 * order of calls is run, then start and finish for each board, then end. A fake sink writes each
 * call as a string into a shared Told record, and can throw on every call to stand for a lost
 * server. RecordedBench wires a recorder to a simulated two-board bench and to a MainDialog, so
 * dialog commands report through it. The tests cover a whole command, an outer run joined by a
 * command, a failing sink, a run with no board, and the echo figure counter.
 */
#include "app/run_recorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/echo_figures.h"
#include "app/main_dialog.h"
#include "app/run_summary.h"
#include "cards/adapter_bench.h"
#include "production/ethernet_address.h"

namespace {

// What a sink was told, in order.
struct Told {
  // One string per sink call, with board number, model and outcome; this is what the tests compare
  // call order against.
  std::vector<std::string> calls;
  std::vector<records::BoardRecord> finished;
  records::RunRecord ended;
  bool failing = false;
};

class ListSink : public records::RunSink {
 public:
  explicit ListSink(Told& told) : told_(told) {}
  void RunStarted(const records::RunRecord& run) override { Note("run " + run.command); }
  void BoardStarted(const records::RunRecord&, const records::BoardRecord& b) override {
    Note("start " + std::to_string(b.boardNo) + " " + b.model + " " + b.outcome);
  }
  void BoardFinished(const records::RunRecord&, const records::BoardRecord& b) override {
    Note("finish " + std::to_string(b.boardNo) + " " + b.outcome);
    told_.finished.push_back(b);
  }
  void RunEnded(const records::RunRecord& run) override {
    Note("end " + std::to_string(run.exitStatus.value_or(-1)));
    told_.ended = run;
  }
  void BoardDiscarded(const records::RunRecord&, int boardNo) override { Note("discard " + std::to_string(boardNo)); }

 private:
  void Note(const std::string& call) {
    // With failing set, every call throws before being noted, so nothing reaches calls.
    if (told_.failing) throw std::runtime_error("the server went away");
    told_.calls.push_back(call);
  }
  Told& told_;
};

// A good R51, and an R83 whose loopback drops frames and whose EEPROM image
// checksum is wrong.
constexpr const char* kBench = R"(
[machine]
description = "one good board, one faulty"

[[segment]]
name = "lan"
echo_station = "02:00:00:00:00:ee"

[[board]]
name = "good R51"
device = 2
model = "R51"
mac = "02:13:d8:00:02:00"
segment = "lan"

[[board]]
name = "loopback drops frames"
device = 8
model = "R83"
mac = "02:13:d8:00:08:00"
segment = "lan"
faults = { loopback_drops = true }
)";

struct RecordedBench {
  // The factory lambda captures this and reads told only when a sink is opened, after
  // construction. Attach ties the recorder to the bench system, and warn collects warnings for
  // inspection.
  RecordedBench() : recorder({"station 7", "op", "6.0", "", ""}, [this] { return std::make_unique<ListSink>(told); }) {
    dialog.Initialise();
    recorder.Attach(&adapters.system(), "bench.toml");
    recorder.warn = [this](const std::string& text) { warnings.push_back(text); };
    dialog.recorder = &recorder;
  }
  // Declaration order is initialisation order. dialog takes adapters.system() and log, so both
  // must be declared above it.
  AdapterBench adapters{kBench};
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{adapters.system(), log};
  Told told;
  RunRecorder recorder;
  std::vector<std::string> warnings;
};

TEST(RunRecorder, AWindowCommandIsOneRunWithEachBoardStartedThenFinishedWithItsFactsAndTests) {
  RecordedBench bench;
  SummarisedBdLevel(bench.dialog);
  // Exit status 1 follows from the failing second board.
  EXPECT_EQ(bench.told.calls, (std::vector<std::string>{"run BD Level", "start 1 R51 in progress", "finish 1 passed",
                                                        "start 2 R83 in progress", "finish 2 failed", "end 1"}));
  ASSERT_EQ(bench.told.finished.size(), 2u);
  const records::BoardRecord& good = bench.told.finished[0];
  EXPECT_EQ(good.bus, 0);
  EXPECT_EQ(good.slot, 2);
  EXPECT_EQ(good.vendorId, 0x1011);
  EXPECT_EQ(good.deviceId, 0x0019);
  EXPECT_EQ(good.subsystemVendorId, 0x13d8);
  EXPECT_EQ(good.addressBefore, "02:13:d8:00:02:00");
  EXPECT_EQ(good.addressAfter, "02:13:d8:00:02:00");
  EXPECT_EQ(good.checksumsGood, std::optional<bool>(true));
  EXPECT_FALSE(good.phyId.empty());
  ASSERT_EQ(good.tests.size(), 8u);
  EXPECT_EQ(good.tests[0].name, "Configuration Reads");
  for (const records::TestRecord& test : good.tests) EXPECT_TRUE(test.passed && test.failure.empty()) << test.name;

  // The failed tests are those the log reported, each with its reason.
  const records::BoardRecord& bad = bench.told.finished[1];
  int failed = 0;
  for (const records::TestRecord& test : bad.tests) {
    if (test.passed) continue;
    ++failed;
    bool logged = false;
    // Each failed test must match a log line "FAILED name: reason" exactly.
    for (const std::string& line : bench.log.Lines()) logged |= line == "FAILED " + test.name + ": " + test.failure;
    EXPECT_TRUE(logged) << test.name << ": " << test.failure;
  }
  EXPECT_GT(failed, 0);
  EXPECT_EQ(bench.told.ended.station, "station 7");
  EXPECT_EQ(bench.told.ended.backend, "simulated");
  EXPECT_EQ(bench.told.ended.bench, "bench.toml");
  // The run id is 32 characters long.
  EXPECT_EQ(bench.told.ended.runId.size(), 32u);
  EXPECT_EQ(bench.told.ended.state, records::kRunFinished);
}

TEST(RunRecorder, NestedCommandsJoinTheOuterRunAndEchoFiguresReachTheEchoTest) {
  RecordedBench bench;
  bench.dialog.Click({0});
  // A run opened here is joined by the command's own run, so there is one run call first and
  // EndRun's "end 0" last.
  bench.recorder.BeginRun("orvdiag bd-level-echo --server 02:00:00:00:00:ee");
  const EthernetAddress server(0x0200000000eeull);
  SummarisedBdLevelEcho(bench.dialog, &server);
  bench.recorder.EndRun(0);
  EXPECT_EQ(bench.told.calls.front(), "run orvdiag bd-level-echo --server 02:00:00:00:00:ee");
  EXPECT_EQ(bench.told.calls.back(), "end 0");
  ASSERT_EQ(bench.told.finished.size(), 1u);
  const records::TestRecord& echo = bench.told.finished[0].tests.back();
  EXPECT_EQ(echo.name, "Echo Test");
  EXPECT_TRUE(echo.passed) << echo.failure;
  EXPECT_EQ(echo.framesSent, std::optional<int64_t>(8000));
  EXPECT_EQ(echo.framesReceived, std::optional<int64_t>(8000));
  EXPECT_EQ(echo.errors, std::optional<int64_t>(0));
  EXPECT_GT(echo.mbits.value_or(0), 0);
  // Every test but the last must leave framesSent unset, since only the echo test carries figures.
  for (size_t i = 0; i + 1 < bench.told.finished[0].tests.size(); ++i)
    EXPECT_FALSE(bench.told.finished[0].tests[i].framesSent) << "only the echo test has figures";
}

// The plain bench, with no recorder, gives the log a command makes. A failing sink must leave the
// log identical over two commands and warn only once.
TEST(RunRecorder, ASinkThatFailsIsToldOnceAndTheCommandRunsAsWithoutRecording) {
  RecordedBench plain;
  plain.dialog.recorder = nullptr;
  SummarisedBdLevel(plain.dialog);
  SummarisedBdLevel(plain.dialog);

  RecordedBench failing;
  failing.told.failing = true;
  SummarisedBdLevel(failing.dialog);
  SummarisedBdLevel(failing.dialog);
  EXPECT_EQ(failing.log.Lines(), plain.log.Lines());
  ASSERT_EQ(failing.warnings.size(), 1u);
  EXPECT_EQ(failing.warnings[0], "the run is not recorded: the server went away");
}

TEST(RunRecorder, ARunThatReachesNoBoardOpensNoSinkAndADiscardedBoardIsWithdrawn) {
  int opened = 0;
  Told told;
  RunRecorder recorder({"s", "o", "6.0", "", ""}, [&] {
    ++opened;
    return std::make_unique<ListSink>(told);
  });
  // A run with no BoardStarted never calls the factory, so nothing is opened.
  recorder.BeginRun("orvdiag eeprom program");
  recorder.EndRun(2);
  EXPECT_EQ(opened, 0);

  recorder.BeginRun("orvdiag eeprom program --mac zz");
  recorder.BoardStarted(0, 3);
  recorder.DiscardBoard();
  recorder.EndRun(2);
  // The board is numbered 1 and has no model yet, hence the doubled blank. DiscardBoard withdraws
  // it by that number before the run ends.
  EXPECT_EQ(told.calls, (std::vector<std::string>{"run orvdiag eeprom program --mac zz", "start 1  in progress",
                                                  "discard 1", "end 2"}));
}

TEST(EchoFigureCounter, CountsSentReceivedAndBadFramesAndPassesEveryReportOn) {
  struct Collect : EchoReporter {
    std::vector<std::string> seen;
    void Message(const char* t) override { seen.push_back(std::string("m ") + t); }
    void Result(const char* t) override { seen.push_back(std::string("r ") + t); }
    void Status(const char* t) override { seen.push_back(std::string("s ") + t); }
    void Progress(const char* t, int n) override { seen.push_back("p " + std::string(t) + " " + std::to_string(n)); }
  } first, second;
  // Status, Message and Result reach first; Progress reaches second, as the seen lists show.
  EchoFigureCounter counter(&first, &second);
  counter.Status("Packets sent 8, packets received 0");
  counter.Message("Bad packet payload. . .");
  counter.Status("Packets sent 16, packets received 7");
  counter.Progress("Port 0", 15);
  counter.Result("Echo tests failed - too many errors");
  EXPECT_EQ(counter.Sent(), 16);
  EXPECT_EQ(counter.Received(), 15);
  // Sent comes from the last status (16) and Received from the progress count (15). The errors are
  // the bad payload plus 16 - 15 = 1 frame never echoed.
  EXPECT_EQ(counter.Errors(), 2);  // one echoed bad, one never echoed
  // The rate uses received frames: 15 frames give 15 * 1514 * 8 / 1e6 for an argument of 1.0.
  EXPECT_DOUBLE_EQ(counter.Mbits(1.0), 15 * 1514 * 8 / 1e6);
  EXPECT_EQ(counter.Results(), "Echo tests failed - too many errors");
  EXPECT_EQ(first.seen.size(), 4u);
  EXPECT_EQ(second.seen, (std::vector<std::string>{"p Port 0 15"}));
}

}  // namespace
