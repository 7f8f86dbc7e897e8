// Opening the records database brings its schema up to date, and leaves a
// database made by a newer program exactly as it was.
#include <gtest/gtest.h>

#include <set>

#include "records/database.h"
#include "records/mac_pool_store.h"
#include "records/schema.h"
#include "records_test_database.h"

namespace {

using records::Engine;

class SchemaTest : public RecordsEngineTest {};

std::set<std::string> Tables(TestDatabase& db) {
  auto raw = db.Raw();
  std::set<std::string> names;
  const std::string query = db.Engine() == Engine::Sqlite
                                ? "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')"
                                : "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() UNION "
                                  "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()";
  const soci::rowset<std::string> rows = raw->prepare << query;
  for (const std::string& name : rows) names.insert(name);
  return names;
}

std::vector<int> Versions(TestDatabase& db) {
  auto raw = db.Raw();
  std::vector<int> versions;
  const soci::rowset<int> rows = raw->prepare << "SELECT version FROM schema_version ORDER BY version";
  for (int v : rows) versions.push_back(v);
  return versions;
}

TEST_P(SchemaTest, FreshDatabaseGetsEveryTableAndIsOpenedAgainUnchanged) {
  Db().Open();
  const auto tables = Tables(Db());
  for (const char* table : {"schema_version", "mac_pools", "pool_addresses", "runs", "boards", "tests"})
    EXPECT_TRUE(tables.count(table)) << table;
  EXPECT_EQ(Versions(Db()), (std::vector<int>{1, 2}));
  EXPECT_EQ(Db().Open()->SchemaVersion(), records::kSchemaVersion);
  EXPECT_EQ(Versions(Db()), (std::vector<int>{1, 2})) << "a second opening migrates nothing";
  if (Db().Engine() == Engine::Sqlite) {
    std::string mode;
    *Db().Raw() << "PRAGMA journal_mode", soci::into(mode);
    EXPECT_EQ(mode, "wal");
  }
}

TEST_P(SchemaTest, PreviousVersionIsMigratedKeepingItsPools) {
  {
    // The database as the program that knew only the MAC pools left it.
    auto raw = Db().Raw();
    *raw << "CREATE TABLE schema_version (version INTEGER NOT NULL)";
    *raw << "CREATE TABLE mac_pools (name TEXT PRIMARY KEY, first_address BIGINT, last_address BIGINT, "
            "next_address BIGINT, created_at TEXT)";
    *raw << "CREATE TABLE pool_addresses (pool TEXT, address BIGINT, state TEXT, run_id TEXT, station TEXT, "
            "board TEXT, changed_at TEXT, PRIMARY KEY (pool, address))";
    *raw << "CREATE INDEX pool_addresses_state ON pool_addresses (pool, state, changed_at)";
    *raw << "INSERT INTO schema_version (version) VALUES (1)";
    *raw << "INSERT INTO mac_pools VALUES ('line', 16, 31, 18, '2026-01-01T00:00:00.000Z')";
    *raw << "INSERT INTO pool_addresses VALUES ('line', 16, 'issued', 'r', 's', 'b', '2026-01-01T00:00:00.000Z')";
    *raw << "INSERT INTO pool_addresses VALUES ('line', 17, 'reserved', 'r', 's', 'b', '2026-01-01T00:00:00.000Z')";
  }
  auto db = Db().Open();
  EXPECT_EQ(db->SchemaVersion(), 2);
  EXPECT_TRUE(Tables(Db()).count("runs"));
  const records::PoolStatus status = records::MacPoolStore(*db).Status("line");
  EXPECT_EQ(status.next, 18u);
  EXPECT_EQ(status.issued, 1u);
  ASSERT_EQ(status.reservedAddresses.size(), 1u);
  EXPECT_EQ(status.reservedAddresses[0].address, 17u);
}

TEST_P(SchemaTest, NewerDatabaseIsRefusedUntouchedWithExitStatus3) {
  {
    auto db = Db().Open();
    records::MacPoolStore(*db).Create("line", 0x00a0c9000000, 0x00a0c90000ff);
    db->Session() << "INSERT INTO schema_version (version) VALUES (3)";
  }
  std::string before;
  if (Db().Engine() == Engine::Sqlite) before = ReadFileText(Db().File());
  const auto tables = Tables(Db());

  const OrvdiagRun run = RunOrvdiag("--db '" + Db().Locator() + "' pool status");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("schema version 3, newer than this program knows (2); it was left untouched"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  EXPECT_THROW(Db().Open(), records::SchemaTooNew);
  EXPECT_EQ(Versions(Db()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Tables(Db()), tables);
  if (Db().Engine() == Engine::Sqlite) {
    EXPECT_EQ(ReadFileText(Db().File()), before) << "the file is byte for byte as it was";
    EXPECT_FALSE(std::filesystem::exists(Db().File().string() + "-wal") &&
                 std::filesystem::file_size(Db().File().string() + "-wal") > 0);
  }
}

ORV_ON_BOTH_ENGINES(SchemaTest);

TEST(DatabaseLocator, OptionThenEnvironmentThenPreferencesFile) {
  const std::filesystem::path dir = ScratchRoot() / ("orv-locator-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const char* saved = std::getenv("ORVDIAG_DB");
  const std::string savedText = saved ? saved : "";
  unsetenv("ORVDIAG_DB");
  EXPECT_EQ(records::DatabaseLocator(""), "");
  std::ofstream("global.ini") << "[Diag]\nR83 Flash File=x\n[Records]\nDatabase=postgresql://line/records\n";
  EXPECT_EQ(records::DatabaseLocator(""), "postgresql://line/records");
  setenv("ORVDIAG_DB", "sqlite:/env.sqlite", 1);
  EXPECT_EQ(records::DatabaseLocator(""), "sqlite:/env.sqlite");
  EXPECT_EQ(records::DatabaseLocator("x.db"), "x.db");
  if (saved) setenv("ORVDIAG_DB", savedText.c_str(), 1); else unsetenv("ORVDIAG_DB");
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

TEST(DatabaseOpen, LocatorsThatNameNoDatabaseAreRefused) {
  EXPECT_THROW(records::Database::Open("mysql://x"), records::Error);
  EXPECT_THROW(records::Database::Open("sqlite:"), records::Error);
  // A server that is not there is unreachable, not a bad request.
  EXPECT_THROW(records::Database::Open("postgresql://127.0.0.1:1/none"), records::Unreachable);
  EXPECT_THROW(records::Database::Open("sqlite:/nonexistent-directory/records.sqlite"), records::Unreachable);
  try {
    records::Database::Open("postgresql://line:s3cret@127.0.0.1:1/records?password=s3cret");
    ADD_FAILURE() << "opened";
  } catch (const records::Unreachable& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << "a password is never shown: " << e.what();
  }
}

}  // namespace
