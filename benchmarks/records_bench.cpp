// The line's records: the time a station spends recording one board with
// eight tests (targets: 5 ms on SQLite, 10 ms on PostgreSQL), and the line
// report over a million board records (target: 1 s on each engine).
//
// SQLite runs on a file in $ORV_BENCH_DIR (default /var/tmp, a disk), as a
// station's would. PostgreSQL runs when $ORV_BENCH_POSTGRES_URL names a
// server, for example the throwaway one of the tests (ORV_PG_DURABLE=1 keeps
// its commits durable, as a line's server would):
//   ORV_PG_DURABLE=1 tests/records/postgres_server.sh start /tmp/pg
//   ORV_BENCH_POSTGRES_URL=$(cat /tmp/pg/url) build/release/benchmarks/records_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <string>

#include "records/database.h"
#include "records/line_report.h"
#include "records/run_store.h"
#include "records/stored_run_sink.h"

namespace {

std::string BenchDir() {
  const char* dir = std::getenv("ORV_BENCH_DIR");
  return dir != nullptr ? dir : "/var/tmp";
}

// The locator of a database of its own for `name` on the engine, or empty
// when the engine is not there.
std::string Locator(bool postgres, const std::string& name) {
  if (!postgres) return "sqlite:" + BenchDir() + "/orv-records-bench-" + name + ".sqlite";
  const char* url = std::getenv("ORV_BENCH_POSTGRES_URL");
  if (url == nullptr || *url == '\0') return {};
  {
    // A URL with a parameter, as the records database opens it (SOCI 4.0 reads a bare one wrongly).
    soci::session server(soci::postgresql, std::string(url) + "?connect_timeout=5");
    server << "CREATE SCHEMA IF NOT EXISTS bench_" + name;
  }
  return std::string(url) + "?options=-csearch_path%3Dbench_" + name;
}

records::BoardRecord EightTestBoard(int no) {
  records::BoardRecord board;
  board.boardNo = no;
  board.bus = 0;
  board.slot = 3;
  board.model = "R83";
  board.vendorId = 0x1011;
  board.deviceId = 0x0019;
  board.subsystemVendorId = 0x13d8;
  board.subsystemId = 0x0430;
  board.revision = 0x41;
  board.phyId = "0x78100000";
  char address[24];
  std::snprintf(address, sizeof address, "00:a0:c9:%02x:%02x:%02x", (no >> 16) & 0xff, (no >> 8) & 0xff, no & 0xff);
  board.addressBefore = board.addressAfter = address;
  board.checksumsGood = true;
  board.startedAt = "2026-12-13T10:00:00.000Z";
  for (const char* name : {"Configuration Reads", "Configuration Writes", "I/O-mapped Registers",
                           "Memory-mapped Registers", "Serial EEPROM", "Level1 PHY", "DEC21143 Internal Loopback",
                           "PHY Loopback"})
    board.tests.push_back({name, true, 0.25, "", {}, {}, {}, {}});
  return board;
}

// What the recorder sends for one board: its row "in progress" when the run
// reaches it, then the row done with its eight tests, each one commit.
void RecordOneBoard(benchmark::State& state, bool postgres) {
  const std::string locator = Locator(postgres, "record");
  if (locator.empty()) {
    state.SkipWithError("no PostgreSQL server: set ORV_BENCH_POSTGRES_URL");
    return;
  }
  if (!postgres) std::filesystem::remove(locator.substr(7));
  records::StoredRunSink sink(locator, "", [](int64_t) { return true; });
  records::RunRecord run;
  run.runId = "bench" + std::to_string(getpid()) + "x" + std::to_string(std::rand());
  run.station = "bench";
  run.pid = getpid();
  run.startedAt = "2026-12-13T10:00:00.000Z";
  sink.RunStarted(run);
  int no = 0;
  for (auto _ : state) {
    records::BoardRecord board = EightTestBoard(++no);
    board.tests.clear();
    sink.BoardStarted(run, board);
    board = EightTestBoard(no);
    board.outcome = records::kPassed;
    board.endedAt = "2026-12-13T10:00:08.000Z";
    board.seconds = 8;
    sink.BoardFinished(run, board);
  }
  state.SetItemsProcessed(state.iterations());
}

// A million board records of a line of sixteen stations over 28 days, one in
// twenty failing a test, half of those passing a retest; written by SQL in
// bulk (the rows a station would write, without their runs and tests, which
// the report does not read).
void FillMillion(records::Database& db) {
  soci::session& sql = db.Session();
  long long rows = 0;
  sql << "SELECT COUNT(*) FROM boards", soci::into(rows);
  if (rows >= 1000000) {
    if (db.GetEngine() == records::Engine::Postgresql) sql << "VACUUM ANALYZE boards";
    return;
  }
  const bool pg = db.GetEngine() == records::Engine::Postgresql;
  const std::string series = pg ? "generate_series(0, 999999) AS n(i)" : "n";
  const std::string with =
      pg ? "" : "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999) ";
  const std::string address = pg ? "'00:a0:c9:' || lpad(to_hex(i), 6, '0')" : "printf('00:a0:c9:%06x', i)";
  const std::string day = pg ? "'2026-12-' || lpad(((i % 28) + 1)::text, 2, '0')" : "printf('2026-12-%02d', 1 + i % 28)";
  const std::string text = pg ? "(i % 16)::text" : "(i % 16)";
  const std::string test = pg ? "(i / 20 % 8)::text" : "(i / 20 % 8)";
  const std::string columns =
      "(run_id, board_no, bus, slot, model, vendor_id, device_id, subsystem_vendor_id, subsystem_id, revision, "
      "phy_id, address_before, address_after, checksums_good, outcome, started_at, ended_at, seconds, station, day, "
      "first_failure, first_test, final_passed) ";
  db.Transaction([&] {
    sql << "INSERT INTO boards " + columns + with + "SELECT 'r' || i, 1, 0, 3, 'R83', 4113, 25, 5080, 1072, 65, "
           "'0x78100000', " + address + ", " + address + ", 1, CASE WHEN i % 20 = 0 THEN 'failed' ELSE 'passed' END, " +
           day + " || 'T10:00:00.000Z', " + day + " || 'T10:00:08.000Z', 7.5 + (i % 100) / 40.0, 'line-' || " + text +
           ", " + day + ", CASE WHEN i % 20 = 0 THEN 'Test ' || " + test + " END, 1, "
           "CASE WHEN i % 40 = 0 THEN 0 ELSE 1 END FROM " + series;
    // The retests of the failed boards that passed them.
    sql << "INSERT INTO boards " + columns + "SELECT 'q' || run_id, 1, bus, slot, model, vendor_id, device_id, "
           "subsystem_vendor_id, subsystem_id, revision, phy_id, address_before, address_after, 1, 'passed', "
           "replace(started_at, 'T10', 'T11'), replace(ended_at, 'T10', 'T11'), seconds, station, day, NULL, 0, NULL "
           "FROM boards WHERE outcome = 'failed' AND final_passed = 1";
  });
  // As a server's autovacuum and SQLite's optimize would leave them.
  if (pg) sql << "VACUUM ANALYZE boards";
  else sql << "ANALYZE";
}

void Report(benchmark::State& state, bool postgres, bool oneStation) {
  const std::string locator = Locator(postgres, "report");
  if (locator.empty()) {
    state.SkipWithError("no PostgreSQL server: set ORV_BENCH_POSTGRES_URL");
    return;
  }
  std::unique_ptr<records::Database> db = records::Database::Open(locator);
  FillMillion(*db);
  records::ReportFilter filter;
  if (oneStation) filter.station = "line-3";
  long long records = 0;
  for (auto _ : state) {
    const records::LineReport report = records::ComputeReport(*db, filter);
    records = report.records;
    benchmark::DoNotOptimize(report.p95Seconds);
  }
  state.counters["board_records"] = static_cast<double>(records);
}

}  // namespace

BENCHMARK_CAPTURE(RecordOneBoard, sqlite, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecordOneBoard, postgresql, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Report, sqlite_all, false, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Report, sqlite_one_station, false, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Report, postgresql_all, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Report, postgresql_one_station, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
