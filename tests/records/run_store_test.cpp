// Runs, boards and tests written and read back on both engines: what a run
// records comes back exactly as given (hostile names included), a record
// sent twice is stored once, and a dead station's run is marked unfinished.
#include "records/run_store.h"

#include <gtest/gtest.h>

#include "records/database.h"
#include "records/records_test_database.h"

namespace {

records::RunRecord MakeRun(const std::string& id, const std::string& station, int64_t pid = 4242) {
  records::RunRecord run;
  run.runId = id;
  run.station = station;
  run.operatorName = "op";
  run.programVersion = "6.0";
  run.backend = "simulated";
  run.bench = "built-in";
  run.command = "orvdiag bd-level";
  run.pid = pid;
  run.startedAt = "2026-12-13T08:00:00.000Z";
  return run;
}

records::BoardRecord Board(int no, const std::string& address, const std::string& outcome,
                           const std::string& startedAt = "2026-12-13T08:00:01.000Z") {
  records::BoardRecord board;
  board.boardNo = no;
  board.bus = 0;
  board.slot = 3;
  board.model = "R83";
  board.vendorId = 0x1011;
  board.deviceId = 0x0019;
  board.subsystemVendorId = 0x13d8;
  board.subsystemId = 0x0430;
  board.revision = 0x41;
  board.phyId = "0x78100000";
  board.addressBefore = address;
  board.addressAfter = address;
  board.checksumsGood = true;
  board.outcome = outcome;
  board.startedAt = startedAt;
  if (outcome != records::kInProgress) {
    board.endedAt = startedAt.substr(0, 17) + "09.500Z";
    board.seconds = 8.5;
    records::TestRecord pass{"Configuration Reads", true, 0.25, "", {}, {}, {}, {}};
    board.tests.push_back(pass);
    records::TestRecord last = pass;
    last.name = "PHY Loopback";
    last.passed = outcome == records::kPassed;
    last.failure = last.passed ? "" : "frame 3 lost\nsecond line";
    board.tests.push_back(last);
  }
  return board;
}

class RunStoreTest : public RecordsEngineTest {};

TEST_P(RunStoreTest, ARunItsBoardsAndTestsReadBackAsWrittenWhateverTheNamesHold) {
  auto db = Db().Open();
  records::RunStore store(*db);
  // Quotes, a semicolon, SQL, a name far longer than any column would
  // usually take, and bytes that are not UTF-8: stored and shown as given.
  const std::string hostile = "st'ation\"; DROP TABLE runs; --\xff\xfe\x80 " + std::string(3000, 'x');
  records::RunRecord run = MakeRun("a1", hostile);
  run.operatorName = "O'Brien; \x81";
  run.command = "orvdiag --station '" + hostile + "' bd-level";
  store.PutRun(run);
  records::BoardRecord board = Board(1, "00:a0:c9:00:12:34", records::kInProgress);
  store.PutBoard(run, board);
  board = Board(1, "00:a0:c9:00:12:34", records::kFailed);
  board.tests[1].failure += " \xc3";
  board.tests.push_back({"Echo Test", true, 3.5, "", 8000, 7999, 1, 92.5});
  store.PutBoard(run, board);
  run.endedAt = "2026-12-13T08:00:10.000Z";
  run.exitStatus = 1;
  run.state = records::kRunFinished;
  store.PutRun(run);

  const std::optional<records::RunRecord> back = store.FindRun("a1");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->station, hostile);
  EXPECT_EQ(back->operatorName, run.operatorName);
  EXPECT_EQ(back->command, run.command);
  EXPECT_EQ(back->exitStatus, std::optional<int>(1));
  EXPECT_EQ(back->state, records::kRunFinished);
  const std::vector<records::BoardRecord> boards = store.Boards("a1");
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].outcome, records::kFailed);
  EXPECT_EQ(boards[0].checksumsGood, std::optional<bool>(true));
  EXPECT_EQ(boards[0].subsystemId, 0x0430);
  EXPECT_DOUBLE_EQ(boards[0].seconds, 8.5);
  ASSERT_EQ(boards[0].tests.size(), 3u);
  EXPECT_EQ(boards[0].tests[1].failure, board.tests[1].failure);
  EXPECT_FALSE(boards[0].tests[0].framesSent);
  EXPECT_EQ(boards[0].tests[2].framesReceived, std::optional<int64_t>(7999));
  EXPECT_DOUBLE_EQ(boards[0].tests[2].mbits.value_or(0), 92.5);

  const auto listed = store.List({"", "", hostile, false});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].failedBoards, 1);
  EXPECT_TRUE(store.List({"", "", std::string("st'ation"), false}).empty());
}

TEST_P(RunStoreTest, ARunOrBoardSentAgainIsStoredOnceAndABoardsHistoryIsOldestFirst) {
  auto db = Db().Open();
  records::RunStore store(*db);
  records::RunRecord first = MakeRun("r1", "line 1");
  records::RunRecord second = MakeRun("r2", "line 2");
  second.startedAt = "2026-12-13T09:00:00.000Z";
  for (int i = 0; i < 2; ++i) {
    store.PutRun(second);
    store.PutBoard(second, Board(1, "00:a0:c9:00:00:01", records::kPassed, "2026-12-13T09:00:01.000Z"));
    store.PutRun(first);
    store.PutBoard(first, Board(1, "00:a0:c9:00:00:01", records::kFailed));
  }
  EXPECT_EQ(store.RunIds(), (std::vector<std::string>{"r1", "r2"}));
  const auto history = store.History("00:a0:c9:00:00:01");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].run.runId, "r1");
  EXPECT_EQ(history[0].board.outcome, records::kFailed);
  EXPECT_EQ(history[0].board.tests.size(), 2u);
  EXPECT_EQ(history[1].run.station, "line 2");
  EXPECT_EQ(store.List({"", "", std::nullopt, true}).size(), 1u);
  EXPECT_EQ(store.List({"2026-12-13T08:30", "", std::nullopt, false}).size(), 1u);
  EXPECT_EQ(store.List({"", "2026-12-13", std::nullopt, false}).size(), 2u);
  EXPECT_TRUE(store.List({"2026-12-14", "", std::nullopt, false}).empty());
}

TEST_P(RunStoreTest, OnlyTheStationsRunsWhoseProcessIsGoneBecomeUnfinished) {
  auto db = Db().Open();
  records::RunStore store(*db);
  const std::vector<std::pair<std::string, std::string>> runs = {{"dead", "s1"}, {"live", "s1"}, {"other", "s2"}};
  int64_t pid = 100;
  for (const auto& [id, station] : runs) {
    const records::RunRecord run = MakeRun(id, station, pid++);
    store.PutRun(run);
    store.PutBoard(run, Board(1, "00:a0:c9:00:00:02", records::kPassed));
    store.PutBoard(run, Board(2, "00:a0:c9:00:00:03", records::kInProgress));
  }
  // Process 100 is gone, 101 runs, 102 is the asking process itself.
  EXPECT_EQ(store.MarkUnfinished("s1", 999, [](int64_t p) { return p == 101; }), 1);
  EXPECT_EQ(store.FindRun("dead")->state, records::kRunUnfinished);
  const auto boards = store.Boards("dead");
  EXPECT_EQ(boards[0].outcome, records::kPassed);
  EXPECT_EQ(boards[1].outcome, records::kUnfinished);
  EXPECT_EQ(store.FindRun("live")->state, records::kRunRunning);
  EXPECT_EQ(store.FindRun("other")->state, records::kRunRunning);
  EXPECT_EQ(store.MarkUnfinished("s1", 999, [](int64_t p) { return p == 101; }), 0);
}

ORV_ON_BOTH_ENGINES(RunStoreTest);

}  // namespace
