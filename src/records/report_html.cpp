// The line report as one HTML page: inline CSS and SVG, no script, nothing
// fetched when it is viewed, so that it can be mailed or archived as it is.
#include <algorithm>
#include <cstdio>

#include "records/report_render.h"

namespace records {

namespace {

// Text for HTML: the markup characters escaped, and bytes that are not UTF-8
// shown as U+FFFD so that the page stays valid.
std::string Html(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Byte count of the character from its lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4. A stray continuation byte or 0xf8 and above gives 0. For example "é" is c3
    // a9, and c3 >> 5 is 6, so length is 2.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    // Each byte after the lead must be 10xxxxxx; a sequence cut off by the end of the text already
    // failed the bounds check above.
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    // Control bytes other than tab and newline are replaced too. A bad sequence costs only its
    // first byte, so "e2 82" at the end yields two U+FFFD, one for each byte.
    if (!valid || (length == 1 && c < 0x20 && c != '\t' && c != '\n')) {
      out += "\xef\xbf\xbd";
      ++i;
      continue;
    }
    // Only a one-byte character can be a markup character, so a multibyte character always reaches
    // the default branch and is copied whole.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string Number(double value, int decimals) {
  char text[32];
  // Fixed decimals with no exponent, so 12.345 with 1 decimal prints "12.3".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Takes a share from 0 to 1, so 0.873 gives "87.3 %".
std::string Percent(double share) { return Number(share * 100, 1) + " %"; }

// A name cut to fit under a bar.
std::string Short(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // One byte under the limit leaves room for the three-byte ellipsis. The loop then backs up over
  // continuation bytes so that no character is split; the result can run two bytes past `limit`.
  size_t cut = limit - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return text.substr(0, cut) + "\xe2\x80\xa6";
}

// Green for passed parts and red for failed parts of every bar, blue for the cumulative line.
constexpr const char* kPassColour = "#3a8f5c";
constexpr const char* kFailColour = "#c8553d";
constexpr const char* kLineColour = "#2f4f8f";

// Failures by test, most first, with the cumulative share as a line.
std::string ParetoChart(const std::vector<TestFailures>& failures) {
  // Returning here also keeps `slot` and the division by `total` away from an empty list.
  if (failures.empty()) return "<p class=\"none\">No test failed.</p>";
  // Room on the right for the last bar's slanted name.
  const int width = 850, height = 300, left = 50, right = 140, top = 20, bottom = 90;
  // The plot is 660 by 190 pixels inside the margins.
  const int plotW = width - left - right, plotH = height - top - bottom;
  // `most` starts at 1 so that a list of zero counts still divides safely and draws flat bars.
  long long most = 1, total = 0;
  for (const TestFailures& f : failures) {
    most = std::max(most, f.boards);
    total += f.boards;
  }
  // Each test gets an equal slot; with 4 tests each is 165 pixels.
  const double slot = static_cast<double>(plotW) / static_cast<double>(failures.size());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" role=\"img\" aria-label=\"Failures by test\">";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + plotH) + "\" x2=\"" +
         std::to_string(left + plotW) + "\" y2=\"" + std::to_string(top + plotH) + "\" stroke=\"#888\"/>";
  std::string points;
  long long cumulative = 0;
  for (size_t i = 0; i < failures.size(); ++i) {
    const TestFailures& f = failures[i];
    const double h = static_cast<double>(plotH) * static_cast<double>(f.boards) / static_cast<double>(most);
    // The bar starts 15 % into its slot and is 70 % wide, so its centre is at 35 % of the slot,
    // where the label, the value and the line point sit.
    const double x = left + slot * static_cast<double>(i) + slot * 0.15;
    svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(top + plotH - h, 1) + "\" width=\"" +
           Number(slot * 0.7, 1) + "\" height=\"" + Number(h, 1) + "\" fill=\"" + kFailColour + "\"><title>" +
           Html(f.test) + ": " + std::to_string(f.boards) + "</title></rect>";
    // The count stands 4 pixels above the bar's top.
    svg += "<text x=\"" + Number(x + slot * 0.35, 1) + "\" y=\"" + Number(top + plotH - h - 4, 1) +
           "\" text-anchor=\"middle\" class=\"value\">" + std::to_string(f.boards) + "</text>";
    const double cx = x + slot * 0.35;
    // Names hang 12 pixels below the axis, turned 30 degrees, and are cut to 22 bytes; the full
    // name is in the bar's title.
    svg += "<text transform=\"translate(" + Number(cx, 1) + "," + std::to_string(top + plotH + 12) +
           ") rotate(30)\" class=\"label\">" + Html(Short(f.test, 22)) + "</text>";
    cumulative += f.boards;
    // The cumulative share runs in the list's own order. Its last point reaches the top of the
    // plot, because `cumulative` then equals `total`.
    const double cy = top + plotH - static_cast<double>(plotH) * static_cast<double>(cumulative) / static_cast<double>(total);
    points += (points.empty() ? "" : " ") + Number(cx, 1) + "," + Number(cy, 1);
    svg += "<circle cx=\"" + Number(cx, 1) + "\" cy=\"" + Number(cy, 1) + "\" r=\"3\" fill=\"" + kLineColour + "\"/>";
  }
  // Drawn after the bars, so the line lies over them.
  svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kLineColour + "\" stroke-width=\"2\"/>";
  // Right-hand axis for the cumulative share, at 0, 25, 50, 75 and 100 %.
  for (int p = 0; p <= 100; p += 25) {
    const double y = top + plotH - plotH * p / 100.0;
    svg += "<text x=\"" + std::to_string(left + plotW + 6) + "\" y=\"" + Number(y + 4, 1) + "\" class=\"axis\">" +
           std::to_string(p) + " %</text>";
  }
  // The left axis marks only the tallest bar's count and zero.
  svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + 4) +
         "\" text-anchor=\"end\" class=\"axis\">" + std::to_string(most) + "</text>";
  svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + plotH + 4) +
         "\" text-anchor=\"end\" class=\"axis\">0</text>";
  return svg + "</svg>";
}

// Records per group as bars, the failed part of each on top in red.
std::string GroupChart(const std::vector<ReportGroup>& groups, const char* what) {
  // Returning here keeps `slot` and the division below away from an empty list.
  if (groups.empty()) return "<p class=\"none\">No records.</p>";
  const int height = 240, left = 50, top = 20, bottom = 70;
  const int plotH = height - top - bottom;
  // The 680 pixels are shared out, but a slot stays between 6 and 60. Ten groups get 60 each; 200
  // groups get 6 each, and the chart widens to 50 + 1200 + 90 = 1340 pixels.
  const double slot = std::clamp(680.0 / static_cast<double>(groups.size()), 6.0, 60.0);
  const int width = left + static_cast<int>(slot * static_cast<double>(groups.size())) + 90;
  long long most = 1;
  for (const ReportGroup& g : groups) most = std::max(most, g.records);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" role=\"img\" aria-label=\"" + what + "\">";
  // The axis stops 80 pixels short of the right edge, 10 pixels past the last slot.
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + plotH) + "\" x2=\"" +
         std::to_string(width - 80) + "\" y2=\"" + std::to_string(top + plotH) + "\" stroke=\"#888\"/>";
  // With many groups only every n-th is labelled: 100 groups give n = 100 / 24 = 4, so 25 labels.
  // Below 48 groups every group is labelled.
  const size_t labelEvery = std::max<size_t>(1, groups.size() / 24);
  for (size_t i = 0; i < groups.size(); ++i) {
    const ReportGroup& g = groups[i];
    // Bars start 10 % into the slot and are 80 % wide; the label sits at the centre, 40 % in.
    const double x = left + slot * static_cast<double>(i) + slot * 0.1;
    const double all = static_cast<double>(plotH) * static_cast<double>(g.records) / static_cast<double>(most);
    // Both heights use the same scale, so the failed part is a true fraction of its bar.
    const double bad = static_cast<double>(plotH) * static_cast<double>(g.failed) / static_cast<double>(most);
    const std::string title = "<title>" + Html(g.key) + ": " + std::to_string(g.records) + " records, " +
                              std::to_string(g.failed) + " failed</title>";
    // The green rectangle runs from the bar's top down to where the failed part begins. The red
    // one below sits on the axis. Both carry the same title, so hovering either shows the group's
    // figures.
    svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(top + plotH - all, 1) + "\" width=\"" +
           Number(slot * 0.8, 1) + "\" height=\"" + Number(all - bad, 1) + "\" fill=\"" + kPassColour + "\">" + title +
           "</rect>";
    svg += "<rect x=\"" + Number(x, 1) + "\" y=\"" + Number(top + plotH - bad, 1) + "\" width=\"" +
           Number(slot * 0.8, 1) + "\" height=\"" + Number(bad, 1) + "\" fill=\"" + kFailColour + "\">" + title +
           "</rect>";
    if (i % labelEvery == 0)
      svg += "<text transform=\"translate(" + Number(x + slot * 0.4, 1) + "," + std::to_string(top + plotH + 12) +
             ") rotate(40)\" class=\"label\">" + Html(Short(g.key, 16)) + "</text>";
  }
  svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(top + 4) +
         "\" text-anchor=\"end\" class=\"axis\">" + std::to_string(most) + "</text>";
  return svg + "</svg>";
}

// `keyTitle` goes into the page unescaped, whereas keys are escaped. The yield is 1 minus failed
// over records: 40 records with 6 failed give 85.0 %, and a group with no records shows 0.0 %.
std::string GroupTable(const std::vector<ReportGroup>& groups, const char* keyTitle) {
  std::string html = "<table><tr><th>" + std::string(keyTitle) + "</th><th>Records</th><th>Failed</th><th>Yield</th></tr>";
  for (const ReportGroup& g : groups)
    html += "<tr><td>" + Html(g.key) + "</td><td>" + std::to_string(g.records) + "</td><td>" +
            std::to_string(g.failed) + "</td><td>" +
            Percent(g.records ? 1.0 - static_cast<double>(g.failed) / static_cast<double>(g.records) : 0) +
            "</td></tr>";
  return html + "</table>";
}

// Label and value go in unescaped; the callers here pass only fixed captions and text built from
// numbers.
std::string Card(const std::string& label, const std::string& value) {
  return "<div class=\"card\"><div class=\"figure\">" + value + "</div><div class=\"caption\">" + label + "</div></div>";
}

}  // namespace

// Empty `since` or `until` stand for open ends of the period; the filter texts are escaped before
// they join the markup.
std::string ReportHtml(const LineReport& r, const std::string& generatedAt) {
  std::string period = r.filter.since.empty() ? "the first record" : Html(r.filter.since);
  period += " to " + (r.filter.until.empty() ? std::string("the last record") : Html(r.filter.until));
  if (r.filter.station) period += ", station " + Html(*r.filter.station);
  // The Content-Security-Policy allows nothing but inline style, so a viewer that opens the page
  // loads nothing and runs no script.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
      "<title>Line report</title><style>"
      "body{font-family:'DejaVu Sans',Arial,sans-serif;margin:24px;color:#222;background:#fafafa;max-width:980px}"
      "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ccc}"
      ".period{color:#555;margin-bottom:16px}.cards{display:flex;flex-wrap:wrap;gap:12px}"
      ".card{background:#fff;border:1px solid #ddd;border-radius:6px;padding:10px 16px;min-width:130px}"
      ".figure{font-size:24px;font-weight:bold;color:#2f4f8f}.caption{font-size:12px;color:#555}"
      "svg text{font-size:11px;fill:#333}svg .axis{fill:#666}svg .value{font-size:10px}"
      "table{border-collapse:collapse;font-size:13px;margin-top:8px}"
      "td,th{border:1px solid #ddd;padding:3px 10px;text-align:right}td:first-child,th:first-child{text-align:left}"
      "th{background:#eee}.none{color:#555}.legend span{display:inline-block;width:10px;height:10px;margin:0 4px 0 12px}"
      "</style></head><body>\n";
  html += "<h1>Line report</h1><div class=\"period\">" + period + " &middot; made " + Html(generatedAt) + "</div>\n";
  // The first-pass and final yields come from LineReport's own methods; this page only formats
  // them.
  html += "<div class=\"cards\">" + Card("boards tested", std::to_string(r.boardsTested)) +
          Card("first-pass yield", Percent(r.FirstPassYield())) + Card("final yield", Percent(r.FinalYield())) +
          Card("board records (failed)", std::to_string(r.records) + " (" + std::to_string(r.failedRecords) + ")") +
          Card("mean s per board", Number(r.meanSeconds, 2)) + Card("95th percentile s", Number(r.p95Seconds, 2)) +
          Card("addresses issued", std::to_string(r.addressesIssued)) + "</div>\n";
  html += "<h2>Failures by test</h2><p class=\"legend\">Records by their first failing test, most first; "
          "the line is the cumulative share.</p>" +
          ParetoChart(r.failuresByTest) + "\n";
  // One legend is built once and shown above both grouped charts.
  std::string legend = std::string("<p class=\"legend\"><span style=\"background:") + kPassColour +
                       "\"></span>passed<span style=\"background:" + kFailColour + "\"></span>failed</p>";
  // Each grouped section shows the chart and then a table of the same groups: days first, stations
  // second.
  html += "<h2>By day</h2>" + legend + GroupChart(r.byDay, "Records by day") + GroupTable(r.byDay, "Day") + "\n";
  html += "<h2>By station</h2>" + legend + GroupChart(r.byStation, "Records by station") +
          GroupTable(r.byStation, "Station") + "\n";
  html += "</body></html>\n";
  return html;
}

}  // namespace records
