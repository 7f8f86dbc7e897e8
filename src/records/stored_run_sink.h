#pragma once
#include <functional>
#include <memory>
#include <string>

#include "records/run_sink.h"

namespace records {

class Database;

// Where a station's runs go: the records database, and while a PostgreSQL
// server cannot be reached (down at the start, or lost in the middle of the
// run), the spool, a SQLite file of the same schema in the station's state
// directory. A run that reaches the server first sends what earlier runs
// spooled. Once a run has turned to the spool it stays there; the next run
// that reaches the server, or `records sync`, sends it. The run id makes
// sending it again harmless.
class StoredRunSink : public RunSink {
 public:
  // `locator` as records::Database::Open takes it; `spoolLocator` the spool's
  // (used only for a PostgreSQL database). `alive` tells whether a process id
  // is running, for marking the station's dead runs unfinished.
  StoredRunSink(std::string locator, std::string spoolLocator, std::function<bool(int64_t)> alive);
  ~StoredRunSink() override;

  void RunStarted(const RunRecord& run) override;
  void BoardStarted(const RunRecord& run, const BoardRecord& board) override;
  void BoardFinished(const RunRecord& run, const BoardRecord& board) override;
  void RunEnded(const RunRecord& run) override;
  void BoardDiscarded(const RunRecord& run, int boardNo) override;

  // Whether the run went (or is going) to the spool.
  bool Spooling() const { return spooling_; }

 private:
  // Runs `write` on the database; when the server is lost, turns to the
  // spool (with the run) and writes it there.
  void Write(const RunRecord& run, const std::function<void(Database&)>& write);
  void TurnToSpool(const RunRecord& run);

  std::string locator_;
  std::string spoolLocator_;
  std::function<bool(int64_t)> alive_;
  std::unique_ptr<Database> db_;
  bool spooling_ = false;
};

// The spool of a station: records.spool.sqlite beside the default database.
std::string SpoolLocator(const std::string& stateDirectory);

// The sink of a station's runs: the database `dbOption` (--db) or the
// settings choose, else the SQLite default in the state directory; the spool
// in the state directory; processes checked on this PC.
std::unique_ptr<RunSink> StationRunSink(const std::string& dbOption, const std::string& stateDirectory);

// Sends every run in the spool to the server and removes each from the
// spool once the server has it. Answers how many runs were sent. Throws
// Unreachable when the server cannot be reached (the rest stays spooled).
int SyncSpool(Database& spool, Database& server);

}  // namespace records
