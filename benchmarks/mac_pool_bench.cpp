// Addresses handed out per second by a MAC pool in the records database, with
// 1, 4 and 16 stations at once (each a connection of its own, as each station
// of a line is), on a SQLite file and on a PostgreSQL server over loopback.
// One allocation is what `eeprom program --pool` does for a board: reserve
// the address (one transaction), then issue it (another).
//
// The PostgreSQL server is $ORV_BENCH_POSTGRES_URL, else a throwaway one that
// tests/records/postgres_server.sh starts for the run, durable (fsync on) as
// a line's server is; ORV_PG_DURABLE=0 measures one without fsync.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "records/database.h"
#include "records/mac_pool_store.h"
#include "records/run_id.h"

namespace {

constexpr uint64_t kFirst = 0x00a0c9000000;
constexpr uint64_t kLast = 0x00a0c9ffffff;

// The throwaway server and SQLite file for the whole run, removed at exit.
class BenchDatabases {
 public:
  static BenchDatabases& Get() {
    static BenchDatabases databases;
    return databases;
  }
  const std::string& Locator(records::Engine engine) const { return engine == records::Engine::Sqlite ? sqlite_ : postgres_; }
  std::string NewPool(records::Engine engine) {
    const std::string name = "bench-" + std::to_string(counter_++);
    records::MacPoolStore(*records::Database::Open(Locator(engine))).Create(name, kFirst, kLast);
    return name;
  }

 private:
  BenchDatabases() {
    dir_ = std::filesystem::temp_directory_path() / ("orv-pool-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    sqlite_ = "sqlite:" + (dir_ / "records.sqlite").string();
    if (const char* url = std::getenv("ORV_BENCH_POSTGRES_URL")) {
      postgres_ = url;
      return;
    }
    const std::string state = (dir_ / "postgres").string();
    const char* durable = std::getenv("ORV_PG_DURABLE");
    const std::string start = std::string("ORV_PG_DURABLE=") + (durable ? durable : "1") + " " + ORV_POSTGRES_SCRIPT +
                              " start " + state + " >/dev/null";
    if (std::system(start.c_str()) == 0) {
      std::ifstream(state + "/url") >> postgres_;
      stop_ = std::string(ORV_POSTGRES_SCRIPT) + " stop " + state;
    }
  }
  ~BenchDatabases() {
    if (!stop_.empty()) std::system(stop_.c_str());
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::string sqlite_;
  std::string postgres_;
  std::string stop_;
  std::atomic<int> counter_{0};
};

void Allocate(benchmark::State& state, records::Engine engine) {
  BenchDatabases& databases = BenchDatabases::Get();
  if (databases.Locator(engine).empty()) {
    state.SkipWithError("no PostgreSQL server (tests/records/postgres_server.sh could not start one)");
    return;
  }
  // One pool per run, made by the first station before the others start.
  static std::string pool;
  if (state.thread_index() == 0) pool = databases.NewPool(engine);
  auto db = records::Database::Open(databases.Locator(engine));
  records::MacPoolStore store(*db);
  const records::PoolClaim claim{records::NewRunId(), "station-" + std::to_string(state.thread_index()), "0:3 R83"};
  for (auto _ : state) {
    const uint64_t address = store.Reserve(pool, claim);
    store.Issue(pool, address);
  }
  state.SetItemsProcessed(state.iterations());
}

void Stations(benchmark::internal::Benchmark* bench) {
  bench->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Allocate, Sqlite, records::Engine::Sqlite)->Apply(Stations);
BENCHMARK_CAPTURE(Allocate, Postgresql, records::Engine::Postgresql)->Apply(Stations);

}  // namespace

BENCHMARK_MAIN();
