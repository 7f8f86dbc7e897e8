// The line report's figures, worked out in SQL on both engines over a small
// line whose answers are known, and its renderings.
#include "records/line_report.h"

#include <gtest/gtest.h>

#include "records/database.h"
#include "records/records_test_database.h"
#include "records/report_render.h"
#include "records/run_store.h"

namespace {

// Board records: station, day, address, outcome, first failing test, seconds.
struct Line {
  std::string station, day, address, outcome, failing;
  double seconds;
};

// Each line becomes its own finished run, run1, run2 and so on, holding one board. n is also the
// second of the start time, so the six lines here start at 10:00:01 to 10:00:06 in the order of
// the list.
void Store(records::Database& db, const std::vector<Line>& lines) {
  records::RunStore store(db);
  int n = 0;
  for (const Line& line : lines) {
    records::RunRecord run;
    run.runId = "run" + std::to_string(++n);
    run.station = line.station;
    run.startedAt = line.day + "T10:00:0" + std::to_string(n) + ".000Z";
    run.state = records::kRunFinished;
    store.PutRun(run);
    records::BoardRecord board;
    board.boardNo = 1;
    board.addressAfter = line.address;
    board.startedAt = run.startedAt;
    board.endedAt = run.startedAt;
    board.seconds = line.seconds;
    board.outcome = line.outcome;
    // A failing line adds its named test and then a second failing test, "Serial EEPROM". The
    // report must count only the first failing test for failuresByTest to hold a single entry.
    board.tests.push_back({"Configuration Reads", true, 0.1, "", {}, {}, {}, {}});
    // An empty "failing" means the board failed no test, so it gets only the passing test.
    if (!line.failing.empty()) board.tests.push_back({line.failing, false, 0.1, "why", {}, {}, {}, {}});
    if (!line.failing.empty()) board.tests.push_back({"Serial EEPROM", false, 0.1, "later", {}, {}, {}, {}});
    store.PutBoard(run, board);
  }
}

class LineReportTest : public RecordsEngineTest {
 protected:
  void SetUp() override {
    RecordsEngineTest::SetUp();
    // When the base has skipped this engine, nothing is stored and db stays null.
    if (IsSkipped()) return;
    db = Db().Open();
    // Board X fails, then passes its retest the next day; Y and W pass; Z
    // fails; a record of a board in progress is no result yet.
    Store(*db, {{"A", "2026-12-01", "00:a0:c9:00:00:0a", "failed", "PHY Loopback", 1},
                {"A", "2026-12-01", "00:a0:c9:00:00:0b", "passed", "", 2},
                {"A", "2026-12-02", "00:a0:c9:00:00:0a", "passed", "", 3},
                {"A", "2026-12-02", "00:a0:c9:00:00:0c", "failed", "PHY Loopback", 4},
                {"B", "2026-12-02", "00:a0:c9:00:00:0d", "passed", "", 100},
                {"B", "2026-12-02", "00:a0:c9:00:00:0e", "in progress", "", 0}});
    // The pool rows go in through a raw session: one issued address for each station and day, plus
    // one reserved address that the issued count leaves out. That gives 2 issued overall, 1 from
    // 2026-12-02 and 1 for station A.
    std::unique_ptr<soci::session> raw = Db().Raw();
    *raw << "INSERT INTO pool_addresses (pool, address, state, station, changed_at) VALUES "
            "('p', 1, 'issued', 'A', '2026-12-01T09:00:00.000Z'), ('p', 2, 'issued', 'B', '2026-12-02T09:00:00.000Z'), "
            "('p', 3, 'reserved', 'B', '2026-12-02T09:00:00.000Z')";
  }
  std::unique_ptr<records::Database> db;
};

// The in-progress record is no result, which leaves five records over four boards. Boards 0b and
// 0d pass at once (2/4 = 0.5), and 0a passes at last (3/4 = 0.75). Mean seconds are
// (1+2+3+4+100)/5 = 22, and the nearest rank for the 95th percentile of five is ceil(4.75) = 5.
TEST_P(LineReportTest, YieldsCountEachBoardOnceWithItsFirstAndLatestRecord) {
  const records::LineReport r = records::ComputeReport(*db, {});
  EXPECT_EQ(r.records, 5);
  EXPECT_EQ(r.failedRecords, 2);
  EXPECT_EQ(r.boardsTested, 4);
  EXPECT_EQ(r.firstPassed, 2);    // Y and W
  EXPECT_EQ(r.finallyPassed, 3);  // X after its retest, Y and W
  EXPECT_DOUBLE_EQ(r.FirstPassYield(), 0.5);
  EXPECT_DOUBLE_EQ(r.FinalYield(), 0.75);
  ASSERT_EQ(r.failuresByTest.size(), 1u);  // by the first failing test only
  EXPECT_EQ(r.failuresByTest[0].test, "PHY Loopback");
  EXPECT_EQ(r.failuresByTest[0].boards, 2);
  ASSERT_EQ(r.byDay.size(), 2u);
  EXPECT_EQ(r.byDay[0].key, "2026-12-01");
  EXPECT_EQ(r.byDay[0].records, 2);
  EXPECT_EQ(r.byDay[1].failed, 1);
  ASSERT_EQ(r.byStation.size(), 2u);
  EXPECT_EQ(r.byStation[0].records, 4);
  EXPECT_EQ(r.byStation[1].key, "B");
  EXPECT_DOUBLE_EQ(r.meanSeconds, 22);
  EXPECT_DOUBLE_EQ(r.p95Seconds, 100);  // nearest rank of five: the largest
  EXPECT_EQ(r.addressesIssued, 2);
}

// From 2026-12-02 on, board 0a's first result lies before the period, so boards 0c and 0d count
// and only 0d passes first. Station A up to 2026-12-02 has seconds 1 to 4, and rank ceil(3.8) = 4
// gives 4.
TEST_P(LineReportTest, APeriodOrAStationNarrowsEveryFigure) {
  const records::LineReport day2 = records::ComputeReport(*db, {"2026-12-02", "", std::nullopt});
  EXPECT_EQ(day2.records, 3);
  EXPECT_EQ(day2.boardsTested, 2);  // X was first tested the day before
  EXPECT_EQ(day2.firstPassed, 1);
  EXPECT_EQ(day2.addressesIssued, 1);
  const records::LineReport a = records::ComputeReport(*db, {"", "2026-12-02", std::string("A")});
  EXPECT_EQ(a.records, 4);
  EXPECT_EQ(a.boardsTested, 3);
  EXPECT_EQ(a.finallyPassed, 2);
  EXPECT_DOUBLE_EQ(a.p95Seconds, 4);
  EXPECT_EQ(a.addressesIssued, 1);
  const records::LineReport none = records::ComputeReport(*db, {"2026-12-03", "", std::nullopt});
  EXPECT_EQ(none.records, 0);
  // An empty period must give a yield of 0, not zero divided by zero.
  EXPECT_DOUBLE_EQ(none.FirstPassYield(), 0);
}

ORV_ON_BOTH_ENGINES(LineReportTest);

// Markup in names is escaped, the invalid byte 0xff becomes U+FFFD, and the page links to and
// loads nothing but draws an inline SVG. CSV fields with commas or quotes are quoted with inner
// quotes doubled, and rows end in CRLF. The text yield is 1 of 2 boards, 50.0 %.
TEST(ReportRender, NamesAreEscapedAndThePageFetchesNothing) {
  records::LineReport r;
  r.records = 3;
  r.boardsTested = 2;
  r.firstPassed = 1;
  r.failuresByTest = {{"<script>alert(1)</script>", 2}, {"PHY, \"Loopback\"", 1}};
  r.byStation = {{"st\xff<b>", 3, 1}};
  r.byDay = {{"2026-12-01", 3, 1}};
  const std::string html = records::ReportHtml(r, "2026-12-13T10:00:00.000Z");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("st\xef\xbf\xbd&lt;b&gt;"), std::string::npos) << "a byte that is not UTF-8 shows as U+FFFD";
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_NE(html.find("<svg"), std::string::npos);
  const std::string csv = records::ReportCsv(r);
  EXPECT_NE(csv.find("failures_by_test,\"PHY, \"\"Loopback\"\"\",,1,\r\n"), std::string::npos) << csv;
  EXPECT_NE(records::ReportText(r).find("First-pass yield           50.0 %"), std::string::npos)
      << records::ReportText(r);
}

}  // namespace
