#include "records/schema.h"

#include <string>
#include <vector>

#include "records/database.h"

namespace records {

namespace {

// Each migration's statements, written so that both engines take them.
// Migration 1: the MAC pools and every address they handed out.
// Migration 2: the runs, their boards and the boards' tests.
const std::vector<std::vector<const char*>>& Migrations() {
  static const std::vector<std::vector<const char*>> migrations = {
      {
          "CREATE TABLE mac_pools (name TEXT PRIMARY KEY, first_address BIGINT, last_address BIGINT, "
          "next_address BIGINT, created_at TEXT)",
          "CREATE TABLE pool_addresses (pool TEXT, address BIGINT, state TEXT, run_id TEXT, station TEXT, "
          "board TEXT, changed_at TEXT, PRIMARY KEY (pool, address))",
          "CREATE INDEX pool_addresses_state ON pool_addresses (pool, state, changed_at)",
      },
      {
          "CREATE TABLE runs (run_id TEXT PRIMARY KEY, station TEXT, operator TEXT, program_version TEXT, "
          "backend TEXT, bench TEXT, command TEXT, pid INTEGER, started_at TEXT, ended_at TEXT NULL, "
          "exit_status INTEGER NULL, state TEXT)",
          "CREATE TABLE boards (run_id TEXT, board_no INTEGER, bus INTEGER, slot INTEGER, model TEXT, "
          "vendor_id INTEGER, device_id INTEGER, subsystem_vendor_id INTEGER, subsystem_id INTEGER, "
          "revision INTEGER, phy_id TEXT, address_before TEXT, address_after TEXT, checksums_good INTEGER NULL, "
          "outcome TEXT, started_at TEXT, ended_at TEXT NULL, PRIMARY KEY (run_id, board_no))",
          "CREATE TABLE tests (run_id TEXT, board_no INTEGER, test_no INTEGER, name TEXT, passed INTEGER, "
          "seconds DOUBLE PRECISION, failure TEXT, frames_sent BIGINT NULL, frames_received BIGINT NULL, "
          "errors BIGINT NULL, mbits DOUBLE PRECISION NULL, PRIMARY KEY (run_id, board_no, test_no))",
          "CREATE INDEX boards_address_after ON boards (address_after)",
          "CREATE INDEX runs_started_at ON runs (started_at)",
          "CREATE INDEX runs_station ON runs (station)",
          // What the line report reads of a finished board, kept on its row so
          // that the report is one pass over one index (see docs/records.md).
          "ALTER TABLE boards ADD COLUMN seconds DOUBLE PRECISION NULL",
          "ALTER TABLE boards ADD COLUMN station TEXT NULL",
          "ALTER TABLE boards ADD COLUMN day TEXT NULL",
          "ALTER TABLE boards ADD COLUMN first_failure TEXT NULL",
          "ALTER TABLE boards ADD COLUMN first_test INTEGER NULL",
          "ALTER TABLE boards ADD COLUMN final_passed INTEGER NULL",
          "CREATE INDEX boards_address_before ON boards (address_before)",
          "CREATE INDEX boards_report ON boards (day, station, first_failure, outcome, started_at, seconds, "
          "first_test, final_passed)",
          "CREATE INDEX boards_seconds ON boards (seconds, day, station, started_at, outcome)",
          "CREATE INDEX runs_station_state ON runs (station, state)",
          "CREATE INDEX pool_addresses_issued ON pool_addresses (state, changed_at)",
      },
  };
  return migrations;
}

std::string TooNew(const Database& db, int version) {
  return "the records database " + db.Description() + " has schema version " + std::to_string(version) +
         ", newer than this program knows (" + std::to_string(kSchemaVersion) +
         "); it was left untouched: use a newer orvdiag";
}

}  // namespace

void Migrate(Database& db) {
  // Looked at before anything is written, so that a newer database is left
  // exactly as it was (not even switched to another journal mode).
  if (const int found = db.SchemaVersion(); found > kSchemaVersion) throw SchemaTooNew(TooNew(db, found));
  if (db.GetEngine() == Engine::Sqlite) {
    // Readers do not wait for the writer, and the writer does not wait for readers.
    try {
      std::string mode;
      db.Session() << "PRAGMA journal_mode = WAL", soci::into(mode);
    } catch (const soci::soci_error& e) {
      db.Fail("cannot switch the records database " + db.Description() + " to WAL mode", e);
    }
  }
  db.Transaction([&db] {
    soci::session& sql = db.Session();
    // Two stations opening a new server database at once take turns here.
    if (db.GetEngine() == Engine::Postgresql) sql << "SELECT pg_advisory_xact_lock(7368712)";
    sql << "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
    const int found = db.SchemaVersion();
    if (found > kSchemaVersion) throw SchemaTooNew(TooNew(db, found));
    for (int version = found + 1; version <= kSchemaVersion; ++version) {
      for (const char* statement : Migrations()[static_cast<size_t>(version - 1)]) sql << statement;
      sql << "INSERT INTO schema_version (version) VALUES (:v)", soci::use(version);
    }
  });
}

}  // namespace records
