/*
 * Stores test runs, their boards and each board's tests through a soci session, and reads them
 * back as records. Writes are upserts keyed on the run id and on (run id, board no), so a repeated
 * write updates a row rather than adding one. Free text goes through ToStored on the way in and
 * FromStored on the way out. Reads share the column lists and the positional decoders RunFrom and
 * BoardFrom; a joined row is decoded by starting the board decoder at kRunColumnCount. PutBoard
 * also keeps each address's first_test and final_passed flags, and MarkUnfinished closes a
 * station's runs whose process is gone.
 */
#include "records/run_store.h"

#include <soci/soci.h>

#include "records/database.h"
#include "records/stored_text.h"
#include "records/text_query.h"

namespace records {

namespace {

// RunFrom reads these columns by position (offset 0 to 11), so their order here and
// kRunColumnCount (12) have to stay in step with it.
constexpr const char* kRunColumns =
    "r.run_id, r.station, r.operator, r.program_version, r.backend, r.bench, r.command, r.pid, r.started_at, "
    "r.ended_at, r.exit_status, r.state";
constexpr int kRunColumnCount = 12;

// BoardFrom reads these columns by position (offset 0 to 16), so their order and kBoardColumnCount
// (17) have to stay in step with it.
constexpr const char* kBoardColumns =
    "b.board_no, b.bus, b.slot, b.model, b.vendor_id, b.device_id, b.subsystem_vendor_id, b.subsystem_id, "
    "b.revision, b.phy_id, b.address_before, b.address_after, b.checksums_good, b.outcome, b.started_at, "
    "b.ended_at, b.seconds";
constexpr int kBoardColumnCount = 17;

// `at` lets the same decoder read a run from a wider joined row; History passes 0 for the run and
// kRunColumnCount for the board.
RunRecord RunFrom(const TextRow& row, size_t at = 0) {
  RunRecord run;
  run.runId = Text(row, at + 0);
  run.station = FromStored(Text(row, at + 1));
  run.operatorName = FromStored(Text(row, at + 2));
  run.programVersion = FromStored(Text(row, at + 3));
  run.backend = FromStored(Text(row, at + 4));
  run.bench = FromStored(Text(row, at + 5));
  run.command = FromStored(Text(row, at + 6));
  run.pid = Integer(row, at + 7);
  run.startedAt = Text(row, at + 8);
  run.endedAt = Text(row, at + 9);
  // exitStatus is set only when the row's entry at that column tests true, so a run stored without
  // an exit status comes back with none rather than 0.
  if (row.at(at + 10)) run.exitStatus = static_cast<int>(Integer(row, at + 10));
  run.state = Text(row, at + 11);
  return run;
}

// checksumsGood stays unset unless its column tests true; when present, any nonzero integer reads
// as true.
BoardRecord BoardFrom(const TextRow& row, size_t at = 0) {
  BoardRecord board;
  board.boardNo = static_cast<int>(Integer(row, at + 0));
  board.bus = static_cast<int>(Integer(row, at + 1));
  board.slot = static_cast<int>(Integer(row, at + 2));
  board.model = FromStored(Text(row, at + 3));
  board.vendorId = static_cast<int>(Integer(row, at + 4));
  board.deviceId = static_cast<int>(Integer(row, at + 5));
  board.subsystemVendorId = static_cast<int>(Integer(row, at + 6));
  board.subsystemId = static_cast<int>(Integer(row, at + 7));
  board.revision = static_cast<int>(Integer(row, at + 8));
  board.phyId = Text(row, at + 9);
  board.addressBefore = Text(row, at + 10);
  board.addressAfter = Text(row, at + 11);
  if (row.at(at + 12)) board.checksumsGood = Integer(row, at + 12) != 0;
  board.outcome = Text(row, at + 13);
  board.startedAt = Text(row, at + 14);
  board.endedAt = Text(row, at + 15);
  board.seconds = Real(row, at + 16);
  return board;
}

// Used as a soci indicator so that a use() binding writes SQL NULL when the flag is false,
// whatever value the bound variable holds.
soci::indicator Present(bool present) { return present ? soci::i_ok : soci::i_null; }

}  // namespace

// Bounds are compared with started_at as text, so the bound only has to sort after every timestamp
// that should match. A 10-character date gets "T99": a timestamp of that day has a digit below '9'
// after its 'T', so the bound sorts after all of them. Any other value gets "~", which sorts after
// the digits and punctuation that can follow the given prefix.
std::string UntilBound(const std::string& until) {
  // A bare date (or a time without its milliseconds) covers up to its end.
  if (until.size() == 10) return until + "T99";
  return until + "~";
}

// A run without endedAt is written in LightTransaction, an ended one in Transaction.
void RunStore::PutRun(const RunRecord& run) {
  // A run begun is only a mark until its first board is stored.
  const auto transaction = [&](const std::function<void()>& work) {
    run.endedAt.empty() ? db_.LightTransaction(work) : db_.Transaction(work);
  };
  transaction([&] {
    // ToStored returns temporaries, so each bound value is held in a local that outlives the
    // statement.
    std::string station = ToStored(run.station), operatorName = ToStored(run.operatorName),
                version = ToStored(run.programVersion), backend = ToStored(run.backend), bench = ToStored(run.bench),
                command = ToStored(run.command), runId = run.runId, startedAt = run.startedAt, endedAt = run.endedAt,
                state = run.state;
    long long pid = run.pid;
    // The 0 never reaches the table when there is no exit status, because exitPresent then binds
    // NULL.
    int exitStatus = run.exitStatus.value_or(0);
    soci::indicator endedPresent = Present(!run.endedAt.empty());
    soci::indicator exitPresent = Present(run.exitStatus.has_value());
    // A run already stored (sent from a spool once before, or marked
    // unfinished meanwhile) keeps what it knows and learns its end.
    db_.Session() << "INSERT INTO runs (run_id, station, operator, program_version, backend, bench, command, pid, "
                     "started_at, ended_at, exit_status, state) VALUES (:id, :station, :operator, :version, :backend, "
                     ":bench, :command, :pid, :started, :ended, :exit, :state) "
                     "ON CONFLICT (run_id) DO UPDATE SET ended_at = COALESCE(excluded.ended_at, runs.ended_at), "
                     "exit_status = COALESCE(excluded.exit_status, runs.exit_status), "
                     "state = CASE WHEN excluded.state = 'running' THEN runs.state ELSE excluded.state END",
        soci::use(runId), soci::use(station), soci::use(operatorName), soci::use(version), soci::use(backend),
        soci::use(bench), soci::use(command), soci::use(pid), soci::use(startedAt), soci::use(endedAt, endedPresent),
        soci::use(exitStatus, exitPresent), soci::use(state);
  });
}

// Reads the run's station and id and the whole board, then writes the board row and its tests in
// one transaction: the heavier one once the board has ended, the lighter one while it is in
// progress.
void RunStore::PutBoard(const RunRecord& run, const BoardRecord& board) {
  // A board in progress is only a mark; its finished rows are what must last.
  const auto transaction = [&](const std::function<void()>& work) {
    board.endedAt.empty() ? db_.LightTransaction(work) : db_.Transaction(work);
  };
  transaction([&] {
    soci::session& sql = db_.Session();
    const bool done = !board.endedAt.empty();
    // `day` is the first 10 characters of startedAt, the date part of the timestamp. firstFailure
    // becomes the stored name of the first failed test in list order, and stays empty (stored as
    // NULL) when all of them passed.
    std::string station = ToStored(run.station), day = board.startedAt.substr(0, 10), firstFailure;
    for (const TestRecord& test : board.tests)
      if (!test.passed && firstFailure.empty()) firstFailure = ToStored(test.name);
    int firstTest = 0, finalPassed = 0;
    const int passedNow = board.outcome == kPassed ? 1 : 0;
    // Three cases. A done board with an address either becomes that address's first record or
    // updates the first one. A done board without an address is its own first record. A board
    // still in progress gets NULL for both flags through flagsPresent.
    if (done && !board.addressAfter.empty()) {
      // The board's first record carries its latest outcome; a board seen
      // for the first time is its own first record.
      std::string address = board.addressAfter, runId = run.runId;
      int boardNo = board.boardNo, passed = passedNow;
      long long earlier = 0;
      // The board's own row is left out, so storing the same board again does not count it as an
      // earlier record. For example, run A board 1 takes address X and is stored with first_test
      // 1. Later run B board 3 ends passed with address X: earlier is 1, A's row gets final_passed
      // 1, and B's row is stored with first_test 0 and final_passed 0.
      sql << "SELECT COUNT(*) FROM boards WHERE address_after = :a AND first_test = 1 AND "
             "NOT (run_id = :r AND board_no = :n)",
          soci::use(address), soci::use(runId), soci::use(boardNo), soci::into(earlier);
      if (earlier == 0) {
        firstTest = 1;
        finalPassed = passedNow;
      } else {
        sql << "UPDATE boards SET final_passed = :p WHERE address_after = :a AND first_test = 1 AND "
               "NOT (run_id = :r AND board_no = :n)",
            soci::use(passed), soci::use(address), soci::use(runId), soci::use(boardNo);
      }
    } else if (done) {
      firstTest = 1;
      finalPassed = passedNow;
    }
    soci::indicator firstFailurePresent = Present(!firstFailure.empty());
    soci::indicator flagsPresent = Present(done);
    std::string runId = run.runId, model = ToStored(board.model), phy = board.phyId, before = board.addressBefore,
                after = board.addressAfter, outcome = board.outcome, startedAt = board.startedAt,
                endedAt = board.endedAt;
    int boardNo = board.boardNo, bus = board.bus, slot = board.slot, vendor = board.vendorId, device = board.deviceId,
        subVendor = board.subsystemVendorId, subsystem = board.subsystemId, revision = board.revision,
        checksums = board.checksumsGood.value_or(false) ? 1 : 0;
    double seconds = board.seconds;
    soci::indicator checksumsPresent = Present(board.checksumsGood.has_value());
    soci::indicator endedPresent = Present(done);
    soci::indicator secondsPresent = Present(done);
    soci::indicator phyPresent = Present(!board.phyId.empty());
    soci::indicator beforePresent = Present(!board.addressBefore.empty());
    soci::indicator afterPresent = Present(!board.addressAfter.empty());
    // On conflict only the fields that change as a board progresses are overwritten. bus, slot,
    // model, the ids, revision, started_at, station and day keep the values from the first write.
    sql << "INSERT INTO boards (run_id, board_no, bus, slot, model, vendor_id, device_id, subsystem_vendor_id, "
           "subsystem_id, revision, phy_id, address_before, address_after, checksums_good, outcome, started_at, "
           "ended_at, seconds, station, day, first_failure, first_test, final_passed) VALUES (:run, :no, :bus, "
           ":slot, :model, :vendor, :device, :subvendor, :subsystem, :revision, :phy, :before, :after, :checksums, "
           ":outcome, :started, :ended, :seconds, :station, :day, :failure, :first, :final) "
           "ON CONFLICT (run_id, board_no) DO UPDATE SET phy_id = excluded.phy_id, "
           "address_before = excluded.address_before, address_after = excluded.address_after, "
           "checksums_good = excluded.checksums_good, outcome = excluded.outcome, ended_at = excluded.ended_at, "
           "seconds = excluded.seconds, first_failure = excluded.first_failure, first_test = excluded.first_test, "
           "final_passed = excluded.final_passed",
        soci::use(runId), soci::use(boardNo), soci::use(bus), soci::use(slot), soci::use(model), soci::use(vendor),
        soci::use(device), soci::use(subVendor), soci::use(subsystem), soci::use(revision), soci::use(phy, phyPresent),
        soci::use(before, beforePresent), soci::use(after, afterPresent), soci::use(checksums, checksumsPresent),
        soci::use(outcome), soci::use(startedAt), soci::use(endedAt, endedPresent), soci::use(seconds, secondsPresent),
        soci::use(station), soci::use(day), soci::use(firstFailure, firstFailurePresent),
        soci::use(firstTest, flagsPresent), soci::use(finalPassed, flagsPresent);
    // The tests are written whenever the list is non-empty, whether or not the board is done.
    if (board.tests.empty()) return;
    int testNo = 0, passed = 0;
    std::string name, failure;
    double testSeconds = 0, mbits = 0;
    long long sent = 0, received = 0, errors = 0;
    soci::indicator failurePresent = soci::i_ok, figuresPresent = soci::i_ok;
    // One statement is prepared and run once per test. Its bindings refer to the locals below,
    // which the loop refills before each execute. test_no counts from 1 in list order. Because of
    // DO NOTHING, a test already stored under that number is never rewritten.
    soci::statement insert =
        (sql.prepare << "INSERT INTO tests (run_id, board_no, test_no, name, passed, seconds, failure, frames_sent, "
                        "frames_received, errors, mbits) VALUES (:run, :board, :no, :name, :passed, :seconds, "
                        ":failure, :sent, :received, :errors, :mbits) "
                        "ON CONFLICT (run_id, board_no, test_no) DO NOTHING",
         soci::use(runId), soci::use(boardNo), soci::use(testNo), soci::use(name), soci::use(passed),
         soci::use(testSeconds), soci::use(failure, failurePresent), soci::use(sent, figuresPresent),
         soci::use(received, figuresPresent), soci::use(errors, figuresPresent), soci::use(mbits, figuresPresent));
    for (const TestRecord& test : board.tests) {
      ++testNo;
      name = ToStored(test.name);
      passed = test.passed ? 1 : 0;
      testSeconds = test.seconds;
      failure = ToStored(test.failure);
      failurePresent = Present(!test.failure.empty());
      // The four figures are all present or all NULL depending on framesSent alone. When
      // framesSent is set, any other missing figure is stored as 0.
      figuresPresent = Present(test.framesSent.has_value());
      sent = test.framesSent.value_or(0);
      received = test.framesReceived.value_or(0);
      errors = test.errors.value_or(0);
      mbits = test.mbits.value_or(0);
      insert.execute(true);
    }
  });
}

// Answers how many runs were marked.
int RunStore::MarkUnfinished(const std::string& stationGiven, int64_t ownPid,
                             const std::function<bool(int64_t)>& alive) {
  int marked = 0;
  db_.Transaction([&] {
    // The count is zeroed inside the work as well, so each pass of it counts from zero.
    marked = 0;
    soci::session& sql = db_.Session();
    const std::string station = ToStored(stationGiven);
    for (const TextRow& row :
         QueryText(sql, "SELECT run_id, pid FROM runs WHERE station = :s AND state = 'running'", {station}, 2)) {
      std::string runId = Text(row, 0);
      const int64_t pid = Integer(row, 1);
      // The caller's own process and any pid that `alive` reports as running are left alone. Only
      // the other runs are marked, and of their boards only those still 'in progress'.
      if (pid == ownPid || alive(pid)) continue;
      sql << "UPDATE runs SET state = 'unfinished' WHERE run_id = :id", soci::use(runId);
      sql << "UPDATE boards SET outcome = 'unfinished' WHERE run_id = :id AND outcome = 'in progress'",
          soci::use(runId);
      ++marked;
    }
  });
  return marked;
}

// run_id is the primary key, so the query yields at most one row.
std::optional<RunRecord> RunStore::FindRun(const std::string& runId) {
  const auto rows = QueryText(db_.Session(), std::string("SELECT ") + kRunColumns + " FROM runs r WHERE r.run_id = :id",
                              {runId}, kRunColumnCount);
  if (rows.empty()) return std::nullopt;
  return RunFrom(rows.front());
}

std::vector<BoardRecord> RunStore::Boards(const std::string& runId) {
  soci::session& sql = db_.Session();
  std::vector<BoardRecord> boards;
  // Two queries: the boards in board_no order, then all of the run's tests.
  for (const TextRow& row : QueryText(sql, std::string("SELECT ") + kBoardColumns +
                                               " FROM boards b WHERE b.run_id = :id ORDER BY b.board_no",
                                      {runId}, kBoardColumnCount))
    boards.push_back(BoardFrom(row));
  const auto tests = QueryText(sql,
                               "SELECT board_no, name, passed, seconds, failure, frames_sent, frames_received, errors, "
                               "mbits FROM tests WHERE run_id = :id ORDER BY board_no, test_no",
                               {runId}, 9);
  // Tests come sorted by board_no and test_no and are appended to the board with the same number,
  // so each board's tests stay in test order. A test whose board_no matches no board row is
  // dropped.
  for (const TextRow& row : tests) {
    TestRecord test;
    test.name = FromStored(Text(row, 1));
    test.passed = Integer(row, 2) != 0;
    test.seconds = Real(row, 3);
    test.failure = FromStored(Text(row, 4));
    // The figures are read only when frames_sent is non-null, mirroring PutBoard's all-or-none
    // binding.
    if (row[5]) {
      test.framesSent = Integer(row, 5);
      test.framesReceived = Integer(row, 6);
      test.errors = Integer(row, 7);
      test.mbits = Real(row, 8);
    }
    const int boardNo = static_cast<int>(Integer(row, 0));
    for (BoardRecord& board : boards)
      if (board.boardNo == boardNo) board.tests.push_back(std::move(test));
  }
  return boards;
}

// Matches the address in either the after or the before column, oldest board start first. For each
// matching row, Boards reloads that whole run to pick up the matching board's tests.
std::vector<BoardHistoryEntry> RunStore::History(const std::string& address) {
  std::vector<BoardHistoryEntry> entries;
  const std::string query = std::string("SELECT ") + kRunColumns + ", " + kBoardColumns +
                            " FROM boards b JOIN runs r ON r.run_id = b.run_id "
                            "WHERE b.address_after = :a OR b.address_before = :b ORDER BY b.started_at, b.board_no";
  for (const TextRow& row : QueryText(db_.Session(), query, {address, address}, kRunColumnCount + kBoardColumnCount)) {
    BoardHistoryEntry entry{RunFrom(row), BoardFrom(row, kRunColumnCount)};
    for (BoardRecord& board : Boards(entry.run.runId))
      if (board.boardNo == entry.board.boardNo) entry.board.tests = std::move(board.tests);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<RunListEntry> RunStore::List(const RunFilter& filter) {
  // The two subquery counts land at columns kRunColumnCount and kRunColumnCount + 1. The second
  // counts every board whose outcome is not 'passed', including boards still in progress or
  // unfinished. "WHERE 1 = 1" lets every filter append its own " AND".
  std::string query = std::string("SELECT ") + kRunColumns +
                      ", (SELECT COUNT(*) FROM boards b WHERE b.run_id = r.run_id), "
                      "(SELECT COUNT(*) FROM boards b WHERE b.run_id = r.run_id AND b.outcome <> 'passed') "
                      "FROM runs r WHERE 1 = 1";
  // Parameters are pushed in the same order their placeholders are appended, because QueryText
  // binds them by position in this list.
  std::vector<std::string> params;
  if (!filter.since.empty()) {
    query += " AND r.started_at >= :since";
    params.push_back(filter.since);
  }
  if (!filter.until.empty()) {
    query += " AND r.started_at <= :until";
    params.push_back(UntilBound(filter.until));
  }
  if (filter.station) {
    query += " AND r.station = :station";
    params.push_back(ToStored(*filter.station));
  }
  // A run is failed when it is unfinished or has any board that did not pass.
  if (filter.failedOnly)
    query += " AND (r.state = 'unfinished' OR EXISTS (SELECT 1 FROM boards b WHERE b.run_id = r.run_id AND "
             "b.outcome <> 'passed'))";
  query += " ORDER BY r.started_at, r.run_id";
  std::vector<RunListEntry> entries;
  for (const TextRow& row : QueryText(db_.Session(), query, params, kRunColumnCount + 2))
    entries.push_back({RunFrom(row), static_cast<int>(Integer(row, kRunColumnCount)),
                       static_cast<int>(Integer(row, kRunColumnCount + 1))});
  return entries;
}

// Oldest first by started_at; SyncSpool sends runs in this order.
std::vector<std::string> RunStore::RunIds() {
  std::vector<std::string> ids;
  for (const TextRow& row : QueryText(db_.Session(), "SELECT run_id FROM runs ORDER BY started_at", {}, 1))
    ids.push_back(Text(row, 0));
  return ids;
}

void RunStore::DeleteBoard(const std::string& runIdGiven, int boardNoGiven) {
  // The tests and the board row are removed in one transaction, so neither is left without the
  // other.
  db_.Transaction([&] {
    std::string runId = runIdGiven;
    int boardNo = boardNoGiven;
    soci::session& sql = db_.Session();
    sql << "DELETE FROM tests WHERE run_id = :id AND board_no = :no", soci::use(runId), soci::use(boardNo);
    sql << "DELETE FROM boards WHERE run_id = :id AND board_no = :no", soci::use(runId), soci::use(boardNo);
  });
}

void RunStore::DeleteRun(const std::string& runIdGiven) {
  // Children are removed before the run, all in one transaction; a run id that is not stored
  // deletes nothing.
  db_.Transaction([&] {
    std::string runId = runIdGiven;
    soci::session& sql = db_.Session();
    sql << "DELETE FROM tests WHERE run_id = :id", soci::use(runId);
    sql << "DELETE FROM boards WHERE run_id = :id", soci::use(runId);
    sql << "DELETE FROM runs WHERE run_id = :id", soci::use(runId);
  });
}

}  // namespace records
