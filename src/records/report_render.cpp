/*
 * Lays the line report out as terminal text, JSON and CSV, from figures already worked out,
 * computing only the cumulative failure shares on the way. ReportText, ReportJson and ReportCsv
 * each read the same LineReport and return a whole document. The helpers above them format
 * numbers, the period and CSV fields, and build the per-group JSON arrays. No call depends on
 * another, so they can be made in any order.
 */
#include "records/report_render.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace records {

namespace {

// "%%" prints a literal percent sign, so 0.873 gives "87.3 %", the same as the HTML page.
std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", share * 100);
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Plain text, so nothing is escaped. Empty `since` or `until` mean the period is open at that end.
std::string Period(const ReportFilter& filter) {
  std::string text = filter.since.empty() ? "the first record" : filter.since;
  text += " to " + (filter.until.empty() ? std::string("the last record") : filter.until);
  if (filter.station) text += ", station " + *filter.station;
  return text;
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  // Follows RFC 4180: a field is quoted only when it must be, and inner quotes are doubled, so
  // a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

nlohmann::json Groups(const std::vector<ReportGroup>& groups, const char* keyName) {
  nlohmann::json out = nlohmann::json::array();
  // Each key is stored under the caller's name, so station groups read {"station": ..., "records":
  // ..., "failed": ...}.
  for (const ReportGroup& g : groups) out.push_back({{keyName, g.key}, {"records", g.records}, {"failed", g.failed}});
  return out;
}

}  // namespace

std::string ReportText(const LineReport& r) {
  std::string text = "Line report: " + Period(r.filter) + "\n";
  // Pads labels to 26 columns so that the values line up.
  const auto line = [&text](const std::string& label, const std::string& value) {
    char row[256];
    std::snprintf(row, sizeof row, "  %-26s %s\n", label.c_str(), value.c_str());
    text += row;
  };
  line("Boards tested", std::to_string(r.boardsTested));
  line("Board records", std::to_string(r.records) + " (" + std::to_string(r.failedRecords) + " failed)");
  line("First-pass yield", Percent(r.FirstPassYield()));
  line("Final yield", Percent(r.FinalYield()));
  line("Seconds per board", "mean " + Fixed(r.meanSeconds, 2) + ", 95th percentile " + Fixed(r.p95Seconds, 2));
  line("Addresses issued", std::to_string(r.addressesIssued));
  text += "Failures by test (first failing test of each record):\n";
  if (r.failuresByTest.empty()) text += "  none\n";
  // The total of all failures is the denominator of each row's cumulative share.
  long long failures = 0;
  for (const TestFailures& f : r.failuresByTest) failures += f.boards;
  long long cumulative = 0;
  for (const TestFailures& f : r.failuresByTest) {
    cumulative += f.boards;
    char row[512];
    // Count, then the cumulative share so far, then the test name. With counts 6, 3 and 1, the
    // shares read 60.0 %, 90.0 % and 100.0 %.
    std::snprintf(row, sizeof row, "  %8lld  %6s  %-40s\n", f.boards,
                  Percent(static_cast<double>(cumulative) / static_cast<double>(failures)).c_str(), f.test.c_str());
    text += row;
  }
  // Stations are listed before days; each empty list prints "none".
  for (const auto& [title, groups] : {std::pair{"By station:", &r.byStation}, std::pair{"By day:", &r.byDay}}) {
    text += std::string(title) + "\n";
    if (groups->empty()) text += "  none\n";
    for (const ReportGroup& g : *groups) {
      char row[512];
      std::snprintf(row, sizeof row, "  %-24s %8lld records %8lld failed\n", g.key.c_str(), g.records, g.failed);
      text += row;
    }
  }
  return text;
}

std::string ReportJson(const LineReport& r) {
  nlohmann::json out;
  // Open ends of the period are JSON null rather than an empty string.
  out["since"] = r.filter.since.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.filter.since);
  out["until"] = r.filter.until.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.filter.until);
  out["station"] = r.filter.station ? nlohmann::json(*r.filter.station) : nlohmann::json(nullptr);
  out["boards_tested"] = r.boardsTested;
  out["records"] = r.records;
  out["failed_records"] = r.failedRecords;
  out["first_pass_yield"] = r.FirstPassYield();
  out["final_yield"] = r.FinalYield();
  out["mean_seconds"] = r.meanSeconds;
  out["p95_seconds"] = r.p95Seconds;
  out["addresses_issued"] = r.addressesIssued;
  out["failures_by_test"] = nlohmann::json::array();
  for (const TestFailures& f : r.failuresByTest) out["failures_by_test"].push_back({{"test", f.test}, {"boards", f.boards}});
  out["by_station"] = Groups(r.byStation, "station");
  out["by_day"] = Groups(r.byDay, "day");
  // Names are bytes as the stations gave them: shown as given where they
  // are UTF-8, with U+FFFD where they are not.
  return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string ReportCsv(const LineReport& r) {
  // Every row ends in CRLF, as RFC 4180 asks.
  std::string csv = "section,key,records,failed,value\r\n";
  const auto row = [&csv](const std::string& section, const std::string& key, const std::string& records,
                          const std::string& failed, const std::string& value) {
    // Only the text columns go through CsvField; the count columns hold bare digits or nothing.
    csv += CsvField(section) + "," + CsvField(key) + "," + records + "," + failed + "," + CsvField(value) + "\r\n";
  };
  row("summary", "boards_tested", "", "", std::to_string(r.boardsTested));
  row("summary", "records", std::to_string(r.records), std::to_string(r.failedRecords), "");
  row("summary", "first_pass_yield", "", "", Fixed(r.FirstPassYield(), 4));
  row("summary", "final_yield", "", "", Fixed(r.FinalYield(), 4));
  row("summary", "mean_seconds", "", "", Fixed(r.meanSeconds, 3));
  row("summary", "p95_seconds", "", "", Fixed(r.p95Seconds, 3));
  row("summary", "addresses_issued", "", "", std::to_string(r.addressesIssued));
  // A test's failure count sits in the `failed` column, with `records` left empty.
  for (const TestFailures& f : r.failuresByTest) row("failures_by_test", f.test, "", std::to_string(f.boards), "");
  for (const ReportGroup& g : r.byStation) row("by_station", g.key, std::to_string(g.records), std::to_string(g.failed), "");
  for (const ReportGroup& g : r.byDay) row("by_day", g.key, std::to_string(g.records), std::to_string(g.failed), "");
  return csv;
}

}  // namespace records
