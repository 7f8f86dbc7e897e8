/*
 * Builds the LineReport from the records database with three queries that share one filter.
 * BoardConditions turns the ReportFilter into a WHERE clause and its parameters. ComputeReport
 * runs a grouped aggregate over finished board records and folds the groups into totals and
 * per-station, per-day and per-test figures. It then reads the 95th percentile time with a second
 * query under the same conditions, and counts the pool addresses issued in the period.
 */
#include "records/line_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "records/database.h"
#include "records/run_store.h"
#include "records/stored_text.h"
#include "records/text_query.h"

namespace records {

namespace {

// The filter as SQL over `boards` (the day column first, so that the
// report's index is walked only over the period), with its parameters.
std::string BoardConditions(const ReportFilter& filter, std::vector<std::string>& params) {
  // Unfinished records are always left out. Each other condition is added with AND only when the
  // filter sets it, and its parameters are pushed in the order their placeholders appear.
  std::string where = "outcome <> 'in progress'";
  if (!filter.since.empty()) {
    where += " AND day >= :since_day AND started_at >= :since";
    // The first ten characters, the date part of a time, bound the day column, while the full text
    // still bounds started_at.
    params.push_back(filter.since.substr(0, 10));
    params.push_back(filter.since);
  }
  if (!filter.until.empty()) {
    where += " AND day <= :until_day AND started_at <= :until";
    params.push_back(filter.until.substr(0, 10));
    // The day keeps the raw prefix, while started_at is bounded by UntilBound's value for the
    // filter's until.
    params.push_back(UntilBound(filter.until));
  }
  if (filter.station) {
    where += " AND station = :station";
    params.push_back(ToStored(*filter.station));
  }
  return where;
}

}  // namespace

LineReport ComputeReport(Database& db, const ReportFilter& filter) {
  LineReport report;
  report.filter = filter;
  soci::session& sql = db.Session();

  std::vector<std::string> params;
  const std::string where = BoardConditions(filter, params);
  // Columns by index: 0 day, 1 station, 2 first failure, 3 records, 4 failed (anything but
  // passed), 5 summed seconds, 6 timed records, 7 first tests, 8 first tests that passed, 9 first
  // tests whose board finally passed. One row per day, station and first failure keeps the result
  // small.
  const auto groups = QueryText(
      sql,
      "SELECT day, station, first_failure, COUNT(*), SUM(CASE WHEN outcome = 'passed' THEN 0 ELSE 1 END), "
      "SUM(COALESCE(seconds, 0)), SUM(CASE WHEN seconds IS NULL THEN 0 ELSE 1 END), SUM(first_test), "
      "SUM(CASE WHEN first_test = 1 AND outcome = 'passed' THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN first_test = 1 AND final_passed = 1 THEN 1 ELSE 0 END) "
      "FROM boards WHERE " + where + " GROUP BY day, station, first_failure",
      params, 10);

  std::map<std::string, ReportGroup> stations, days;
  std::map<std::string, long long> failures;
  double secondsSum = 0;
  long long timed = 0;
  for (const TextRow& row : groups) {
    const std::string day = Text(row, 0);
    const std::string station = FromStored(Text(row, 1));
    const long long count = Integer(row, 3);
    const long long failed = Integer(row, 4);
    report.records += count;
    report.failedRecords += failed;
    secondsSum += Real(row, 5);
    timed += Integer(row, 6);
    report.boardsTested += Integer(row, 7);
    report.firstPassed += Integer(row, 8);
    report.finallyPassed += Integer(row, 9);
    // Each row adds to both its station's group and its day's group; std::map keeps the keys
    // sorted, so byStation comes out by name and byDay in key order.
    for (ReportGroup* group : {&stations[station], &days[day]}) {
      group->records += count;
      group->failed += failed;
    }
    stations[station].key = station;
    days[day].key = day;
    // Rows with no first failure add nothing here; the others are summed by test across days and
    // stations.
    if (row[2]) failures[FromStored(Text(row, 2))] += count;
  }
  for (auto& [key, group] : stations) report.byStation.push_back(group);
  for (auto& [key, group] : days) report.byDay.push_back(group);
  for (auto& [test, boards] : failures) report.failuresByTest.push_back({test, boards});
  // A stable sort by falling count keeps the map's name order among ties.
  std::stable_sort(report.failuresByTest.begin(), report.failuresByTest.end(),
                   [](const TestFailures& a, const TestFailures& b) { return a.boards > b.boards; });

  if (timed > 0) {
    // The mean is over timed records only: untimed ones add 0 to the sum and nothing to the
    // divisor.
    report.meanSeconds = secondsSum / static_cast<double>(timed);
    // The nearest rank: the smallest time that at least 95 % of the records
    // took no longer than. The seconds index is walked down from the longest,
    // so only the slowest twentieth of the records is read.
    const long long rank = static_cast<long long>(std::ceil(0.95 * static_cast<double>(timed)));
    // Example: 40 timed records give rank 38 and skip 2 from the top, so the third-longest time,
    // the 38th shortest, is read. A single record gives offset 0.
    const long long fromTop = std::max(timed - rank, 0LL);
    std::vector<std::string> p95Params;
    // Built again from the same filter with its own parameter list, so the two queries' values
    // stay separate.
    const std::string p95Where = BoardConditions(filter, p95Params);
    const auto p95 = QueryText(sql,
                               "SELECT seconds FROM boards WHERE seconds IS NOT NULL AND " + p95Where +
                                   " ORDER BY seconds DESC LIMIT 1 OFFSET " + std::to_string(fromTop),
                               p95Params, 1);
    if (!p95.empty()) report.p95Seconds = Real(p95.front(), 0);
  }

  // Issued addresses are filtered by when they last changed, not by the day or start time of a
  // board record.
  std::string issued = "SELECT COUNT(*) FROM pool_addresses WHERE state = 'issued'";
  std::vector<std::string> issuedParams;
  if (!filter.since.empty()) {
    issued += " AND changed_at >= :since";
    issuedParams.push_back(filter.since);
  }
  if (!filter.until.empty()) {
    issued += " AND changed_at <= :until";
    issuedParams.push_back(UntilBound(filter.until));
  }
  if (filter.station) {
    issued += " AND station = :station";
    issuedParams.push_back(ToStored(*filter.station));
  }
  const auto count = QueryText(sql, issued, issuedParams, 1);
  if (!count.empty()) report.addressesIssued = Integer(count.front(), 0);
  return report;
}

}  // namespace records
