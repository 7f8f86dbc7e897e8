#pragma once
#include <optional>
#include <string>
#include <vector>

namespace records {

class Database;

// Which board records a report covers: those started in [since, until]
// (dates or UTC times as the records write them; a bare date for `until`
// covers its whole day), at one station or all.
struct ReportFilter {
  std::string since;
  std::string until;
  std::optional<std::string> station;
};

// A group of board records (a station, a day) and how many of them failed.
struct ReportGroup {
  std::string key;
  long long records = 0;
  long long failed = 0;
};

// A failing test and the board records it was the first failure of.
struct TestFailures {
  std::string test;
  long long boards = 0;
};

// The line's figures over the filter's board records. A board is known by
// the address it carries after a record (a board with none counts once per
// record); it is counted with the period of its first record, so that a
// board's retests never make it two boards.
struct LineReport {
  ReportFilter filter;
  long long records = 0;          // finished board records (unfinished ones included)
  long long failedRecords = 0;    // failed or unfinished
  long long boardsTested = 0;     // boards whose first record is in the period
  long long firstPassed = 0;      // ... whose first record passed
  long long finallyPassed = 0;    // ... whose latest record passed
  std::vector<TestFailures> failuresByTest;  // most first, ties by name
  std::vector<ReportGroup> byStation;        // by name
  std::vector<ReportGroup> byDay;            // oldest first
  double meanSeconds = 0;         // per board record
  double p95Seconds = 0;          // nearest rank
  long long addressesIssued = 0;  // MAC pool addresses issued in the period

  double FirstPassYield() const { return boardsTested ? static_cast<double>(firstPassed) / boardsTested : 0; }
  double FinalYield() const { return boardsTested ? static_cast<double>(finallyPassed) / boardsTested : 0; }
};

// Works the report out in the database, with the indexes the records keep
// for it: one pass over the period's board records in index order, one walk
// of the seconds index for the 95th percentile, one count of the pool.
LineReport ComputeReport(Database& db, const ReportFilter& filter);

}  // namespace records
