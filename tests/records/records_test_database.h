#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <string>

#include "records/database.h"
#include "support/run_orvdiag.h"

// The throwaway PostgreSQL server's URL, which the ctest fixture "postgres"
// writes (tests/records/postgres_server.sh); none when the tests run without it.
inline std::optional<std::string> TestServerUrl() {
  const char* file = std::getenv("ORV_TEST_POSTGRES_URL_FILE");
  if (!file) return std::nullopt;
  std::ifstream in(file);
  std::string url;
  if (!std::getline(in, url) || url.empty()) return std::nullopt;
  return url;
}

inline std::string EngineName(records::Engine engine) {
  return engine == records::Engine::Sqlite ? "Sqlite" : "Postgresql";
}

// A records database of one test's own, named by a locator that every process
// of the test can open: a SQLite file in a scratch directory, or a schema of
// its own on the test server (the locator sets libpq's search_path).
class TestDatabase {
 public:
  // (SOCI takes a URI for libpq only when it has a parameter.)
  TestDatabase(records::Engine engine, const std::string& serverUrl)
      : engine_(engine), serverUrl_(serverUrl + "?connect_timeout=10") {
    static std::atomic<int> counter{0};
    const std::string unique = std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                               std::to_string(std::random_device{}() % 100000);
    if (engine == records::Engine::Sqlite) {
      dir_ = ScratchRoot() / ("orv-records-" + unique);
      std::filesystem::create_directories(dir_);
      locator_ = "sqlite:" + (dir_ / "records.sqlite").string();
    } else {
      schema_ = "test_" + unique;
      soci::session server(soci::postgresql, serverUrl_);
      server << "CREATE SCHEMA " + schema_;
      locator_ = serverUrl_ + "&options=-csearch_path%3D" + schema_;
    }
  }
  ~TestDatabase() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (!schema_.empty()) {
      try {
        soci::session server(soci::postgresql, serverUrl_);
        server << "DROP SCHEMA " + schema_ + " CASCADE";
      } catch (const std::exception&) {
        // The server is gone already: the fixture removes it all.
      }
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  records::Engine Engine() const { return engine_; }
  const std::string& Locator() const { return locator_; }
  std::unique_ptr<records::Database> Open() const { return records::Database::Open(locator_); }
  // A plain connection that applies no migration, to set a database up by hand.
  std::unique_ptr<soci::session> Raw() const {
    if (engine_ == records::Engine::Sqlite)
      return std::make_unique<soci::session>(soci::sqlite3, locator_.substr(7));
    auto session = std::make_unique<soci::session>(soci::postgresql, serverUrl_);
    *session << "SET search_path TO " + schema_;
    return session;
  }
  // The SQLite file (empty on PostgreSQL).
  std::filesystem::path File() const { return dir_.empty() ? std::filesystem::path() : dir_ / "records.sqlite"; }

 private:
  records::Engine engine_;
  std::string serverUrl_;
  std::filesystem::path dir_;
  std::string schema_;
  std::string locator_;
};

// Runs each test on both engines; the PostgreSQL runs are skipped, saying
// why, when no test server is there.
class RecordsEngineTest : public ::testing::TestWithParam<records::Engine> {
 protected:
  void SetUp() override {
    std::string url;
    if (GetParam() == records::Engine::Postgresql) {
      const auto server = TestServerUrl();
      if (!server) GTEST_SKIP() << "no PostgreSQL test server (ctest starts one: fixture \"postgres\")";
      url = *server;
    }
    database_ = std::make_unique<TestDatabase>(GetParam(), url);
  }
  TestDatabase& Db() { return *database_; }

 private:
  std::unique_ptr<TestDatabase> database_;
};

#define ORV_ON_BOTH_ENGINES(suite)                                                                    \
  INSTANTIATE_TEST_SUITE_P(Engines, suite,                                                          \
                           ::testing::Values(records::Engine::Sqlite, records::Engine::Postgresql), \
                           [](const auto& info) { return EngineName(info.param); })

namespace records {
// Test names and messages name the engine.
inline void PrintTo(Engine engine, std::ostream* out) { *out << EngineName(engine); }
}  // namespace records
