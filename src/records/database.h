#pragma once
#include <functional>
#include <memory>
#include <soci/soci.h>
#include <string>

#include "records/errors.h"

namespace records {

enum class Engine { Sqlite, Postgresql };

// The records database: one connection to a SQLite file (the embedded
// default, one station) or a PostgreSQL server (a production line), opened
// from a locator:
//   sqlite:PATH, or a path ending in .sqlite or .db    a SQLite file, made on first use
//   postgresql://... or postgres://...                  a PostgreSQL server (libpq's URI)
// Opening brings the schema up to date in one transaction; a database made by
// a newer program is refused untouched (SchemaTooNew), one that cannot be
// reached throws Unreachable.
class Database {
 public:
  static std::unique_ptr<Database> Open(const std::string& locator);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Engine GetEngine() const { return engine_; }
  // The database for messages: the SQLite file, or the server without a password.
  const std::string& Description() const { return description_; }
  soci::session& Session() { return session_; }

  // Runs `work` in one transaction and commits it. A transaction that loses
  // to another (SQLite busy, PostgreSQL serialization failure or deadlock)
  // is rolled back and run again, for a bounded real time; so `work` must
  // only read and write the database and set its results afresh each time.
  // On SQLite the write lock is taken at the start, so stations queue instead
  // of failing half-way. Throws Unreachable when the connection is lost (a
  // commit whose outcome is unknown included), Error for other failures, and
  // passes on whatever `work` throws after rolling back.
  void Transaction(const std::function<void()>& work);
  // As Transaction, for a record that only marks work begun (a run or a board
  // in progress): its commit does not wait for the disk by itself, and the
  // next durable commit of this connection takes it along (SQLite's write-
  // ahead log, PostgreSQL's asynchronous commit). A power cut in between
  // loses the mark, never a finished board, and saves a disk flush per board.
  void LightTransaction(const std::function<void()>& work);
  // One statement that is a transaction by itself, run without BEGIN and
  // COMMIT around it (two round trips fewer), tried again as Transaction does.
  void Statement(const std::function<void()>& statement);

  // The schema version the database holds (0: none yet).
  int SchemaVersion();

  // Connects again after the connection was lost. Throws Unreachable.
  void Reconnect();

  // Translates a database library failure into Unreachable or Error, with
  // `what` in front of the library's text.
  [[noreturn]] void Fail(const std::string& what, const std::exception& failure);

 private:
  Database(Engine engine, std::string description);
  void Connect();
  void Prepare();
  void Retrying(const std::function<void()>& work, bool transaction);
  bool MightRetry(const std::exception& failure) const;
  bool ConnectionLost(const std::exception& failure);

  Engine engine_;
  std::string description_;
  std::string connectString_;
  soci::session session_;
};

// The SQLite default: records.sqlite in the program's state directory.
std::string DefaultLocator(const std::string& stateDirectory);

// Where the records database is, the first that is set of: `option` (--db),
// $ORVDIAG_DB, key "Database" of section [Records] in global.ini (the
// preferences file in the current directory); else empty (the default).
std::string DatabaseLocator(const std::string& option);

}  // namespace records
