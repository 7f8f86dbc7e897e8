#include "records/stored_run_sink.h"

#include "files/process_liveness.h"
#include "records/database.h"
#include "records/errors.h"
#include "records/run_store.h"

namespace records {

StoredRunSink::StoredRunSink(std::string locator, std::string spoolLocator, std::function<bool(int64_t)> alive)
    : locator_(std::move(locator)), spoolLocator_(std::move(spoolLocator)), alive_(std::move(alive)) {}

StoredRunSink::~StoredRunSink() = default;

std::string SpoolLocator(const std::string& stateDirectory) { return "sqlite:" + stateDirectory + "/records.spool.sqlite"; }

std::unique_ptr<RunSink> StationRunSink(const std::string& dbOption, const std::string& stateDirectory) {
  std::string locator = DatabaseLocator(dbOption);
  if (locator.empty() && stateDirectory.empty())
    throw Error("there is no state directory to keep the records in (set ORVDIAG_STATE_DIR or --db)");
  if (locator.empty()) locator = DefaultLocator(stateDirectory);
  // Without a state directory a server's runs are not spooled.
  return std::make_unique<StoredRunSink>(locator, stateDirectory.empty() ? "" : SpoolLocator(stateDirectory),
                                         [](int64_t pid) { return ProcessRunning(static_cast<long>(pid)); });
}

void StoredRunSink::RunStarted(const RunRecord& run) {
  try {
    db_ = Database::Open(locator_);
  } catch (const Unreachable&) {
    // Only a server is spooled for; a SQLite file that cannot be opened
    // would be no better as a spool beside it.
    if (spoolLocator_.empty() || locator_.rfind("postgres", 0) != 0) throw;
    TurnToSpool(run);
    return;
  }
  if (db_->GetEngine() == Engine::Postgresql && !spoolLocator_.empty()) {
    // What earlier runs spooled goes first; a spool that cannot be sent now
    // waits for the next run.
    try {
      std::unique_ptr<Database> spool = Database::Open(spoolLocator_);
      SyncSpool(*spool, *db_);
    } catch (const Error&) {
    }
  }
  Write(run, [&](Database& db) {
    RunStore store(db);
    store.MarkUnfinished(run.station, run.pid, alive_);
    store.PutRun(run);
  });
}

void StoredRunSink::BoardStarted(const RunRecord& run, const BoardRecord& board) {
  Write(run, [&](Database& db) { RunStore(db).PutBoard(run, board); });
}

void StoredRunSink::BoardFinished(const RunRecord& run, const BoardRecord& board) {
  Write(run, [&](Database& db) { RunStore(db).PutBoard(run, board); });
}

void StoredRunSink::RunEnded(const RunRecord& run) {
  Write(run, [&](Database& db) { RunStore(db).PutRun(run); });
}

void StoredRunSink::BoardDiscarded(const RunRecord& run, int boardNo) {
  Write(run, [&](Database& db) { RunStore(db).DeleteBoard(run.runId, boardNo); });
}

void StoredRunSink::Write(const RunRecord& run, const std::function<void(Database&)>& write) {
  try {
    write(*db_);
  } catch (const Unreachable&) {
    if (spooling_ || spoolLocator_.empty() || db_->GetEngine() != Engine::Postgresql) throw;
    TurnToSpool(run);
    write(*db_);
  }
}

void StoredRunSink::TurnToSpool(const RunRecord& run) {
  db_ = Database::Open(spoolLocator_);
  spooling_ = true;
  RunStore store(*db_);
  store.MarkUnfinished(run.station, run.pid, alive_);
  // The run itself, so that its boards are whole in the spool even when the
  // server had it already.
  store.PutRun(run);
}

int SyncSpool(Database& spool, Database& server) {
  RunStore from(spool);
  RunStore to(server);
  int sent = 0;
  for (const std::string& runId : from.RunIds()) {
    const std::optional<RunRecord> run = from.FindRun(runId);
    if (!run) continue;
    const std::vector<BoardRecord> boards = from.Boards(runId);
    to.PutRun(*run);
    for (const BoardRecord& board : boards) to.PutBoard(*run, board);
    // Only once the server has all of it; a sync cut short here sends it
    // again, which stores nothing twice.
    from.DeleteRun(runId);
    ++sent;
  }
  return sent;
}

}  // namespace records
