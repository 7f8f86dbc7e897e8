#pragma once
#include <string>

#include "records/line_report.h"

// The line report as people and programs read it. Each takes the figures as
// the database worked them out and only lays them out.
namespace records {

// Aligned text for a terminal.
std::string ReportText(const LineReport& report);
// One JSON object.
std::string ReportJson(const LineReport& report);
// CSV (RFC 4180) with one row per figure: section,key,records,failed,value.
std::string ReportCsv(const LineReport& report);
// One self-contained HTML page (inline CSS, charts drawn as inline SVG, no
// script and nothing fetched when it is viewed). `generatedAt` is printed on it.
std::string ReportHtml(const LineReport& report, const std::string& generatedAt);

}  // namespace records
