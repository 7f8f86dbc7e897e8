#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/run_record.h"

namespace records {

class Database;

// A run as `records list` shows it, with how its boards went.
struct RunListEntry {
  RunRecord run;
  int boards = 0;
  int failedBoards = 0;    // failed or unfinished
};

// One board record as a board's history shows it: the board and its run.
struct BoardHistoryEntry {
  RunRecord run;
  BoardRecord board;
};

// Which runs `records list` shows. Dates are UTC times or dates as the
// records write them ("2026-12-13" is that whole day for `until`).
struct RunFilter {
  std::string since;
  std::string until;
  std::optional<std::string> station;
  bool failedOnly = false;
};

// Writes runs, boards and tests to a records database and reads them back.
// Every write is one transaction and may be repeated: a run, board or test
// already stored is brought up to date, never stored twice (the run id is
// unique on every station).
class RunStore {
 public:
  explicit RunStore(Database& db) : db_(db) {}

  void PutRun(const RunRecord& run);
  // The board's row and, once it is done, its tests; a board done also
  // becomes its address's first record (when it has none yet) or the
  // latest outcome of its first one, for the report's yields.
  void PutBoard(const RunRecord& run, const BoardRecord& board);
  // The station's runs still "running" whose process is gone (not this one,
  // `alive` says no) become "unfinished", and so do their boards in progress.
  // Answers how many runs were marked.
  int MarkUnfinished(const std::string& station, int64_t ownPid, const std::function<bool(int64_t)>& alive);

  std::optional<RunRecord> FindRun(const std::string& runId);
  // The run's boards, each with its tests, in order.
  std::vector<BoardRecord> Boards(const std::string& runId);
  // Every record of the board that carried `address` (before or after), oldest first.
  std::vector<BoardHistoryEntry> History(const std::string& address);
  std::vector<RunListEntry> List(const RunFilter& filter);
  // The ids of every run the database holds, oldest first.
  std::vector<std::string> RunIds();
  // Removes one board of a run with its tests.
  void DeleteBoard(const std::string& runId, int boardNo);
  // Removes a run with its boards and tests.
  void DeleteRun(const std::string& runId);

 private:
  Database& db_;
};

// The end of `until` as the records compare it: a bare date covers its whole day.
std::string UntilBound(const std::string& until);

}  // namespace records
