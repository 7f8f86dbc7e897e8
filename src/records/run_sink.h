#pragma once
#include "records/run_record.h"

namespace records {

// Where a run's records go as the run goes: the run store (a database, or its
// spool while the database is away), or a test's list. Each call is one
// commit; a failure is thrown (std::exception).
class RunSink {
 public:
  virtual ~RunSink() = default;
  // Before the run's first board: the run itself.
  virtual void RunStarted(const RunRecord& run) = 0;
  // The board the run has just reached, "in progress", so that a run that
  // dies on it leaves it to be marked unfinished.
  virtual void BoardStarted(const RunRecord& run, const BoardRecord& board) = 0;
  // The board done, with all its tests.
  virtual void BoardFinished(const RunRecord& run, const BoardRecord& board) = 0;
  virtual void RunEnded(const RunRecord& run) = 0;
  // The board started turned out not to be worked on (the command refused
  // its input before touching it): its row goes.
  virtual void BoardDiscarded(const RunRecord& run, int boardNo) = 0;
};

}  // namespace records
