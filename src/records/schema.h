#pragma once

namespace records {

class Database;

// The newest schema this program knows.
constexpr int kSchemaVersion = 2;

// Brings the database's schema up to kSchemaVersion, each missing migration
// in order, all in one transaction: a database is never left half-migrated.
// Throws SchemaTooNew, leaving the database untouched, when it holds a newer
// schema than this program knows.
void Migrate(Database& db);

}  // namespace records
