// Runs recorded as an operator makes them, on both engines: every command
// that tests or programs boards prints and ends exactly as it does unrecorded
// and leaves its run, boards and tests; hostile names come back as given; a
// run killed half-way is marked unfinished by the station's next run; a
// server that goes away in the middle of a run gets the rest of it later,
// once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/shell_quote.h"
#include "records/database.h"
#include "records/records_test_database.h"
#include "records/run_store.h"
#include "records/stored_run_sink.h"
#include "support/orvdiag_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class RunRecordsTest : public RecordsEngineTest {
 protected:
  void SetUp() override {
    RecordsEngineTest::SetUp();
    if (IsSkipped()) return;
    dir_ = ScratchRoot() / ("orv-run-records-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A command in the test's directory with the records in the test's database.
  OrvdiagRun Run(const std::string& arguments) {
    return RunOrvdiag("--db " + ShellQuoted(Db().Locator()) + " " + arguments, dir_);
  }
  std::vector<records::RunListEntry> Runs() { return records::RunStore(*Db().Open()).List({}); }

  fs::path dir_;
  static inline int counter_ = 0;
};

TEST_P(RunRecordsTest, EveryRecordedCommandPrintsAsUnrecordedAndLeavesItsRun) {
  struct Case {
    std::string command;
    size_t boards;
    std::string test;   // the last test of the first board
    std::string bench;  // as the run names it
  };
  const std::string faulty = std::string(ORV_SOURCE_DIR) + "/bench/faulty.toml";
  const std::vector<Case> cases = {
      {"bd-level", 3, "PHY Loopback", "built-in"},
      {"test --board 0:4 --test 'Serial EEPROM' --passes 2", 1, "Serial EEPROM", "built-in"},
      {"bd-level-echo --board 0:3 --server 02:00:00:00:00:ee", 1, "Echo Test", "built-in"},
      {"echo-test --board 0:3 --server 02:00:00:00:00:ee", 1, "Echo Test", "built-in"},
      {"selftest --board 1:0", 1, "Self-test", "built-in"},
      {"eeprom program --board 0:3 --mac 00:a0:c9:00:12:34", 1, "EEPROM Program", "built-in"},
      {"flash --board 0:3", 1, "Flash", "built-in"},
      {"--bench " + faulty + " bd-level --board 0:5", 1, "", faulty},
  };
  size_t runs = 0;
  for (const Case& c : cases) {
    const OrvdiagRun plain = RunOrvdiag("--no-records " + c.command, dir_);
    const OrvdiagRun recorded = Run("--station line-1 --operator anna " + c.command);
    // The backup's name carries the time: compare without it.
    const auto timeless = [](std::string text) {
      for (size_t at; (at = text.find("eeprom-backup-")) != std::string::npos;)
        text.erase(at, text.find(".txt", at) + 4 - at);
      return text;
    };
    EXPECT_EQ(timeless(recorded.out), timeless(plain.out)) << c.command;
    EXPECT_EQ(recorded.err, plain.err) << c.command;
    EXPECT_EQ(recorded.status, plain.status) << c.command;
    const auto all = Runs();
    ASSERT_EQ(all.size(), ++runs) << c.command << "\n" << recorded.err;
    const records::RunRecord& run = all.back().run;
    EXPECT_EQ(run.station, "line-1");
    EXPECT_EQ(run.operatorName, "anna");
    EXPECT_EQ(run.backend, "simulated") << c.command;
    EXPECT_EQ(run.bench, c.bench) << c.command;
    EXPECT_EQ(run.exitStatus, std::optional<int>(recorded.status)) << c.command;
    EXPECT_EQ(run.state, records::kRunFinished);
    EXPECT_NE(run.command.find(c.command.substr(0, c.command.find(' '))), std::string::npos) << run.command;
    const std::vector<records::BoardRecord> boards = records::RunStore(*Db().Open()).Boards(run.runId);
    ASSERT_EQ(boards.size(), c.boards) << c.command;
    ASSERT_FALSE(boards[0].tests.empty()) << c.command;
    if (!c.test.empty()) {
      EXPECT_EQ(boards[0].tests.back().name, c.test) << c.command;
    }
    EXPECT_EQ(boards[0].outcome, recorded.status == 0 ? records::kPassed : records::kFailed) << c.command;
  }
  // The programmed board's record names both its addresses; its history shows it.
  const OrvdiagRun history = Run("records show --mac 00:A0:C9:00:12:34");
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("Address 02:13:d8:00:03:00 -> 00:a0:c9:00:12:34, EEPROM checksums good, passed"),
            std::string::npos)
      << history.out;
  EXPECT_NE(history.out.find("Board 00:a0:c9:00:12:34: 1 record, oldest first"), std::string::npos) << history.out;
  // Commands that read or dry-run record nothing, nor do --no-records runs.
  Run("eeprom show --board 0:3");
  Run("eeprom program --board 0:4 --mac 00:a0:c9:00:12:35 --dry-run");
  Run("--no-records bd-level");
  EXPECT_EQ(Runs().size(), runs);
}

TEST_P(RunRecordsTest, HostileStationAndOperatorNamesAreStoredAndShownAsGiven) {
  const std::string station = "st'ation\"; DROP TABLE runs; -- \xff\xfe " + std::string(1000, 'x');
  const std::string person = "O'Brien $(reboot) `id` \x80";
  const OrvdiagRun run =
      Run("--station " + ShellQuoted(station) + " --operator " + ShellQuoted(person) + " bd-level --board 0:3");
  ASSERT_EQ(run.status, 0) << run.err;
  const OrvdiagRun listed = Run("records list --station " + ShellQuoted(station));
  EXPECT_NE(listed.out.find("station " + station + "  operator " + person + "  orvdiag "), std::string::npos)
      << listed.out;
  const std::string id = Runs().back().run.runId;
  const OrvdiagRun shown = Run("records show --run " + id);
  EXPECT_NE(shown.out.find("Station " + station + ", operator " + person + ","), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("--station " + ShellQuoted(station)), std::string::npos) << shown.out;
  // JSON carries text: the bytes that are not UTF-8 show as U+FFFD there.
  const nlohmann::json json = nlohmann::json::parse(Run("--json records show --run " + id).out);
  EXPECT_EQ(json["station"].get<std::string>().substr(0, 37), "st'ation\"; DROP TABLE runs; -- \xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(Run("records list --station st").out, "No run recorded in that period\n");
}

// A run killed while its first board runs: the board stays "in progress"
// until the station's next run finds the process gone and marks both.
TEST_P(RunRecordsTest, ARunKilledHalfWayIsMarkedUnfinishedByTheStationsNextRun) {
  const fs::path state = dir_ / "state";
  OrvdiagProcess killed({"--db", Db().Locator(), "--station", "line-1", "echo-test", "--server", "02:00:00:00:00:ee",
                         "--packets", "10000000"},
                        dir_.string(), {"ORVDIAG_STATE_DIR=" + state.string()});
  ASSERT_TRUE(killed.Started());
  ASSERT_TRUE(killed.WaitFor("Sending Data.", 30s)) << "the echo test is under way";
  std::vector<records::RunListEntry> runs;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while ((runs = Runs()).empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(killed.Signal(SIGKILL, 10s), -1);
  EXPECT_EQ(records::RunStore(*Db().Open()).Boards(runs[0].run.runId).at(0).outcome, records::kInProgress);

  // Another station's run leaves it alone; the same station's marks it.
  ASSERT_EQ(Run("--station line-2 bd-level --board 0:3").status, 0);
  EXPECT_EQ(records::RunStore(*Db().Open()).FindRun(runs[0].run.runId)->state, records::kRunRunning);
  ASSERT_EQ(Run("--station line-1 bd-level --board 0:3").status, 0);
  auto db = Db().Open();
  records::RunStore store(*db);
  EXPECT_EQ(store.FindRun(runs[0].run.runId)->state, records::kRunUnfinished);
  const auto boards = store.Boards(runs[0].run.runId);
  ASSERT_EQ(boards.size(), 1u);
  EXPECT_EQ(boards[0].outcome, records::kUnfinished);
  const OrvdiagRun failed = Run("records list --failed");
  EXPECT_NE(failed.out.find(runs[0].run.runId + "  unfinished  1 board, 1 failed"), std::string::npos) << failed.out;
}

ORV_ON_BOTH_ENGINES(RunRecordsTest);

// A server out of reach when the run starts: the command goes on as if
// nothing happened, and the run waits in the station's spool, its command
// line without the server's password.
TEST(RunRecordsSpool, AServerOutOfReachSpoolsTheRunWithoutItsPassword) {
  const fs::path dir = ScratchRoot() / ("orv-run-spool-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string inState = "cd " + ShellQuoted(dir.string()) + " && ORVDIAG_STATE_DIR=" +
                              ShellQuoted((dir / "state").string()) + " " + ShellQuoted(ORVDIAG_PATH);
  const std::string away = "postgresql://line:secret@127.0.0.1:1/records";
  const int raw = std::system((inState + " --db " + away + " bd-level --board 0:3 >" + (dir / "out").string() + " 2>" +
                               (dir / "err").string()).c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(ReadFileText(dir / "err"), "");
  EXPECT_NE(ReadFileText(dir / "out").find("Passed PHY Loopback"), std::string::npos);
  auto spool = records::Database::Open("sqlite:" + (dir / "state" / "records.spool.sqlite").string());
  const auto runs = records::RunStore(*spool).List({});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].run.command, "orvdiag --db postgresql://line@127.0.0.1:1/records bd-level --board 0:3");
  EXPECT_EQ(runs[0].boards, 1);
  EXPECT_EQ(runs[0].run.state, records::kRunFinished);
  fs::remove_all(dir);
}

records::BoardRecord DoneBoard(int no) {
  records::BoardRecord board;
  board.boardNo = no;
  board.model = "R83";
  board.addressAfter = "00:a0:c9:00:00:0" + std::to_string(no);
  board.startedAt = "2026-12-13T10:00:0" + std::to_string(no) + ".000Z";
  board.endedAt = board.startedAt;
  board.outcome = records::kPassed;
  board.tests.push_back({"Configuration Reads", true, 0.1, "", {}, {}, {}, {}});
  return board;
}

// The server stopped in the middle of a run and started again: the rest of
// the run goes to the spool and arrives afterwards, exactly once, whether
// the next run or `records sync` sends it, and however often.
TEST(RunRecordsServerRestart, SpooledRecordsArriveOnceTheServerIsBack) {
  if (!TestServerUrl()) GTEST_SKIP() << "no PostgreSQL test server (ctest starts one: fixture \"postgres\")";
  const std::string state = (ScratchRoot() / ("orv-run-restart-" + std::to_string(getpid()))).string();
  const std::string script = ORV_POSTGRES_SCRIPT;
  ASSERT_EQ(std::system((script + " start " + state + " >/dev/null").c_str()), 0);
  struct Stop {
    std::string command;
    ~Stop() { std::system(command.c_str()); }
  } stop{script + " stop " + state + "; rm -rf " + state};
  std::string url;
  std::ifstream(state + "/url") >> url;
  TestDatabase server(records::Engine::Postgresql, url);
  const std::string spool = "sqlite:" + state + "/spool.sqlite";

  records::RunRecord run;
  run.runId = "0123456789abcdef0123456789abcdef";
  run.station = "line-1";
  run.pid = getpid();
  run.startedAt = "2026-12-13T10:00:00.000Z";
  {
    records::StoredRunSink sink(server.Locator(), spool, [](int64_t) { return true; });
    sink.RunStarted(run);
    sink.BoardStarted(run, DoneBoard(1));
    sink.BoardFinished(run, DoneBoard(1));
    sink.BoardStarted(run, DoneBoard(2));
    ASSERT_EQ(std::system((script + " pause " + state).c_str()), 0);
    sink.BoardFinished(run, DoneBoard(2));  // the server is gone: to the spool
    EXPECT_TRUE(sink.Spooling());
    sink.BoardStarted(run, DoneBoard(3));
    sink.BoardFinished(run, DoneBoard(3));
    run.endedAt = "2026-12-13T10:00:09.000Z";
    run.exitStatus = 0;
    run.state = records::kRunFinished;
    sink.RunEnded(run);
    ASSERT_EQ(std::system((script + " resume " + state).c_str()), 0);
  }
  // The next run that reaches the server sends the spool first.
  records::RunRecord next = run;
  next.runId = "fedcba9876543210fedcba9876543210";
  next.state = records::kRunRunning;
  {
    records::StoredRunSink sink(server.Locator(), spool, [](int64_t) { return true; });
    sink.RunStarted(next);
    EXPECT_FALSE(sink.Spooling());
  }
  auto db = server.Open();
  records::RunStore store(*db);
  EXPECT_EQ(store.FindRun(run.runId)->state, records::kRunFinished);
  std::vector<int> numbers;
  for (const records::BoardRecord& b : store.Boards(run.runId)) {
    numbers.push_back(b.boardNo);
    EXPECT_EQ(b.outcome, records::kPassed);
    EXPECT_EQ(b.tests.size(), 1u);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  // Sending again, as a sync cut short would, stores nothing twice.
  auto spoolDb = records::Database::Open(spool);
  records::RunStore(*spoolDb).PutRun(run);
  records::RunStore(*spoolDb).PutBoard(run, DoneBoard(2));
  EXPECT_EQ(records::SyncSpool(*spoolDb, *db), 1);
  EXPECT_EQ(records::SyncSpool(*spoolDb, *db), 0);
  EXPECT_EQ(store.Boards(run.runId).size(), 3u);
  EXPECT_EQ(store.List({}).size(), 2u);
}

}  // namespace
