/*
 * Opens and keeps one SOCI session to the records database, SQLite or PostgreSQL, chosen by the
 * form of the locator, and runs work on it with retries. Open reads the locator and builds the
 * Database. Connect then opens the session and Prepare applies settings that belong to the
 * connection, and only after both does Migrate run; Reconnect repeats Connect, so those settings
 * return with every new connection. Retrying is the one loop under Transaction, Statement and
 * LightTransaction: it wraps work in BEGIN and COMMIT when asked, rolls back on failure, backs off
 * on lock or serialization losses, and sorts the rest into Unreachable or Error through
 * ConnectionLost, as Fail does for single calls.
 */
#include "records/database.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <soci/sqlite3/soci-sqlite3.h>
#include <thread>
#if ORV_RECORDS_POSTGRESQL
#include <soci/postgresql/soci-postgresql.h>
#endif

#include "production/preferences_file.h"
#include "records/schema.h"

namespace records {

namespace {

// SQLite primary result codes: busy and locked are losses another try can win, while an I/O error
// or cannot-open means the file is lost.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteIoError = 10;
constexpr int kSqliteCantOpen = 14;

// How long a transaction that keeps losing to others is tried again, and how
// long SQLite waits for a lock before it answers busy.
constexpr std::chrono::seconds kRetryTime{30};
// Prepare sets this on each connection; a lock held longer than this reaches Retrying as busy,
// which then backs off within kRetryTime overall.
constexpr int kSqliteBusyMilliseconds = 5000;

// rfind starting at position 0 can only match at the start, so the text is never scanned past the
// prefix.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A server locator without its password, for messages.
std::string WithoutPassword(std::string url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    const size_t at = url.find('@', scheme + 3);
    const size_t slash = url.find('/', scheme + 3);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const size_t colon = url.find(':', scheme + 3);
      if (colon != std::string::npos && colon < at) url.replace(colon, at - colon, ":***");
    }
  }
  // Each password=VALUE keeps its key, and VALUE, up to the next '&' or blank or the end, becomes
  // ***; the search resumes after the key, so the replacement is never matched again.
  for (size_t key = url.find("password="); key != std::string::npos; key = url.find("password=", key + 1)) {
    const size_t end = url.find_first_of("& ", key);
    url.replace(key + 9, (end == std::string::npos ? url.size() : end) - key - 9, "***");
  }
  return url;
}

// libpq waits for a dead server as long as the system's TCP does; a station
// is told within seconds instead.
std::string WithConnectTimeout(const std::string& url) {
  if (url.find("connect_timeout=") != std::string::npos) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
}

// The library's text on one line: libpq's own reasons come on lines of their own.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    // A line break closes the line with ';' unless it already ends in ':', '.' or ';'. Example:
    // "could not connect" and "Connection refused" on two lines become "could not connect;
    // Connection refused", the trailing separator being trimmed at the end.
    if (c == '\n' || c == '\r') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && line.back() != ':' && line.back() != '.' && line.back() != ';') line += ';';
      line += ' ';
    } else if (c == '\t' || c == ' ') {
      // Runs of blanks and tabs collapse to one space, and none is put at the start.
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';' || line.back() == '.')) line.pop_back();
  return line;
}

std::string LibraryText(const std::exception& failure) {
  if (const auto* soci = dynamic_cast<const soci::soci_error*>(&failure)) return OneLine(soci->get_error_message());
  return OneLine(failure.what());
}

}  // namespace

std::string DefaultLocator(const std::string& stateDirectory) { return "sqlite:" + stateDirectory + "/records.sqlite"; }

std::string DatabaseLocator(const std::string& option) {
  if (!option.empty()) return option;
  // An empty ORVDIAG_DB counts as unset, so the lookup falls through to the preferences file.
  if (const char* environment = std::getenv("ORVDIAG_DB"); environment && *environment) return environment;
  std::string configured;
  if (PreferencesFile("global.ini", "Records").ReadString("Database", configured, "")) return configured;
  return {};
}

Database::Database(Engine engine, std::string description)
    : engine_(engine), description_(std::move(description)) {}

Database::~Database() = default;

std::unique_ptr<Database> Database::Open(const std::string& locator) {
  std::unique_ptr<Database> db;
  // The PostgreSQL prefixes are tested first; anything else must look like SQLite or is refused.
  // The description keeps the password out of messages, while connectString_ holds the real
  // locator plus a connect timeout.
  if (StartsWith(locator, "postgresql://") || StartsWith(locator, "postgres://")) {
    db.reset(new Database(Engine::Postgresql, WithoutPassword(locator)));
    db->connectString_ = WithConnectTimeout(locator);
  } else if (StartsWith(locator, "sqlite:") || EndsWith(locator, ".sqlite") || EndsWith(locator, ".db")) {
    // Example: sqlite:/data/records.sqlite gives the path /data/records.sqlite, and a bare
    // records.db is used as it is. A bare sqlite: leaves an empty path, refused below.
    const std::string path = StartsWith(locator, "sqlite:") ? locator.substr(7) : locator;
    if (path.empty()) throw Error("the records database \"" + locator + "\" names no SQLite file");
    // The SQLite library reads "name=value" pairs when it sees '='; a path
    // without one is taken whole, blanks and quotes included.
    if (path.find('=') != std::string::npos)
      throw Error("the records database path " + path + " contains '=', which the SQLite library cannot open");
    db.reset(new Database(Engine::Sqlite, path));
    db->connectString_ = path;
  } else {
    throw Error("the records database \"" + WithoutPassword(locator) +
                "\" is neither a SQLite file (sqlite:PATH, *.sqlite, *.db) nor a PostgreSQL server "
                "(postgresql://...)");
  }
  // Migrate needs an open, prepared session; if either step throws, the unique_ptr releases the
  // partly built Database.
  db->Connect();
  Migrate(*db);
  return db;
}

void Database::Connect() {
  try {
    if (engine_ == Engine::Sqlite) {
      session_.open(soci::sqlite3, connectString_);
    } else {
#if ORV_RECORDS_POSTGRESQL
      session_.open(soci::postgresql, connectString_);
#else
      // This Error is not a soci_error, so it passes the catch below unchanged instead of becoming
      // Unreachable.
      throw Error("this build of the program has no PostgreSQL support; use a SQLite records database");
#endif
    }
  } catch (const soci::soci_error& e) {
    // Any failure to open is reported as Unreachable, whatever the library's reason.
    throw Unreachable("cannot open the records database " + description_ + ": " + LibraryText(e));
  }
  // Prepare belongs to Connect, so Reconnect restores the connection's settings too.
  Prepare();
}

void Database::Prepare() {
  try {
    // busy_timeout is a setting of the connection, so a fresh connection starts without it.
    if (engine_ == Engine::Sqlite) session_ << "PRAGMA busy_timeout = " + std::to_string(kSqliteBusyMilliseconds);
    // The server's notices ("already exists, skipping") are not the operator's.
    if (engine_ == Engine::Postgresql) session_ << "SET client_min_messages = warning";
  } catch (const soci::soci_error& e) {
    Fail("cannot use the records database " + description_, e);
  }
}

void Database::Reconnect() {
  try {
    // Errors from closing are swallowed so Connect still runs; a failure of Connect itself
    // propagates as Unreachable.
    session_.close();
  } catch (const soci::soci_error&) {
    // The connection is gone already.
  }
  Connect();
}

int Database::SchemaVersion() {
  try {
    long long tables = 0;
    // The table is looked up first so a database with no schema yet yields 0 instead of failing on
    // a missing table.
    if (engine_ == Engine::Sqlite)
      session_ << "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'", soci::into(tables);
    else
      session_ << "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                  "AND table_name = 'schema_version'",
          soci::into(tables);
    if (tables == 0) return 0;
    long long version = 0;
    soci::indicator present = soci::i_null;
    // MAX over an empty table is NULL; the indicator turns that into 0 as well.
    session_ << "SELECT MAX(version) FROM schema_version", soci::into(version, present);
    return present == soci::i_ok ? static_cast<int>(version) : 0;
  } catch (const soci::soci_error& e) {
    Fail("cannot read the schema version of the records database " + description_, e);
  }
}

bool Database::MightRetry(const std::exception& failure) const {
  // Only SQLite busy or locked, or PostgreSQL serialization failure (40001) or deadlock (40P01),
  // count as losses worth another try.
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&failure))
    return lite->result() == kSqliteBusy || lite->result() == kSqliteLocked;
#if ORV_RECORDS_POSTGRESQL
  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&failure)) {
    const std::string state = pg->sqlstate();
    return state == "40001" || state == "40P01";
  }
#endif
  // A failure that is neither engine's typed error is matched by SQLite's locked message text.
  return std::string(failure.what()).find("database is locked") != std::string::npos;
}

bool Database::ConnectionLost(const std::exception& failure) {
  if (const auto* soci = dynamic_cast<const soci::soci_error*>(&failure)) {
    // SOCI's own category decides first, where it names a broken connection or an unknown
    // transaction state.
    const auto category = soci->get_error_category();
    if (category == soci::soci_error::connection_error || category == soci::soci_error::unknown_transaction_state)
      return true;
  }
  // Masking with 0xff folds SQLite's extended result codes into their primary code, so every kind
  // of I/O error matches kSqliteIoError.
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&failure))
    return (lite->result() & 0xff) == kSqliteIoError || (lite->result() & 0xff) == kSqliteCantOpen;
#if ORV_RECORDS_POSTGRESQL
  // SQLSTATE class 08 holds the connection exceptions; 57P01 to 57P03 are the server shutting down
  // or not yet taking connections.
  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&failure)) {
    const std::string state = pg->sqlstate();
    if (StartsWith(state, "08") || state == "57P01" || state == "57P02" || state == "57P03") return true;
  }
  // For any other PostgreSQL failure the session itself is asked; if even that throws, the
  // connection is taken as lost.
  if (engine_ == Engine::Postgresql) {
    try {
      return !session_.is_connected();
    } catch (const std::exception&) {
      return true;
    }
  }
#endif
  return false;
}

void Database::Fail(const std::string& what, const std::exception& failure) {
  const std::string text = what + ": " + LibraryText(failure);
  // Never returns: a lost connection throws Unreachable, anything else Error, both with the same
  // text.
  if (ConnectionLost(failure)) throw Unreachable(text);
  throw Error(text);
}

// Transaction and Statement differ only in whether Retrying wraps the work in BEGIN and COMMIT.
void Database::Transaction(const std::function<void()>& work) { Retrying(work, true); }

void Database::Statement(const std::function<void()>& statement) { Retrying(statement, false); }

void Database::LightTransaction(const std::function<void()>& work) {
  if (engine_ == Engine::Postgresql) {
    // SET LOCAL is issued inside the retried work, after each BEGIN, so every attempt gets it and
    // it lapses when that transaction ends.
    Retrying(
        [&] {
          session_ << "SET LOCAL synchronous_commit = off";
          work();
        },
        true);
    return;
  }
  // The connection's own setting is put back whatever happens: every other
  // commit of this connection must reach the disk before it returns.
  struct Durable {
    soci::session& session;
    int level;
    ~Durable() {
      try {
        session << "PRAGMA synchronous = " + std::to_string(level);
      } catch (const soci::soci_error&) {
        // The connection is gone; a new one starts with the default.
      }
    }
  };
  // Starts at 2, SQLite's FULL, so a read that returns no row still leaves a durable level to
  // restore.
  int level = 2;
  try {
    // The current level is read before lowering it so that Durable puts back exactly that value,
    // not a fixed one.
    session_ << "PRAGMA synchronous", soci::into(level);
    session_ << "PRAGMA synchronous = NORMAL";
  } catch (const soci::soci_error& e) {
    Fail("cannot use the records database " + description_, e);
  }
  Durable durable{session_, level};
  Retrying(work, true);
}

void Database::Retrying(const std::function<void()>& work, bool transaction) {
  // The waits run 0.5, 1, 2, 4, 8, 16, 32, then 50 ms each, each plus a random part below itself,
  // until the 30 second deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + kRetryTime;
  std::chrono::microseconds pause{500};
  std::minstd_rand jitter(std::random_device{}());
  for (;;) {
    // Tells a loss before the work finished from one whose commit may or may not have landed; a
    // lone statement has no separate commit, so its loss always has an unknown outcome.
    bool committing = !transaction;  // a lone statement commits as it runs
    try {
      // BEGIN IMMEDIATE takes SQLite's write lock at once, so a busy answer comes before any of
      // the work runs.
      if (transaction) session_ << (engine_ == Engine::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
      work();
      committing = true;
      if (transaction) session_ << "COMMIT";
      return;
    } catch (const soci::soci_error& e) {
      try {
        // Rolled back first so the session is not left inside a transaction for the next attempt
        // or the next caller.
        if (transaction) session_ << "ROLLBACK";
      } catch (const soci::soci_error&) {
        // Nothing was begun, or the connection is gone with the transaction.
      }
      if (ConnectionLost(e)) {
        throw Unreachable("lost the records database " + description_ +
                          (committing ? " while committing, so it is not known whether the change was stored: "
                                      : ": ") +
                          LibraryText(e));
      }
      // A failure that is not a retryable loss, or a loss after the deadline, ends as Error.
      if (!MightRetry(e) || std::chrono::steady_clock::now() >= deadline)
        throw Error("the records database " + description_ + " refused a change: " + LibraryText(e));
      // Lost to another station: wait a little, a random part of it, so
      // that stations that collided do not collide again.
      std::this_thread::sleep_for(pause + std::chrono::microseconds(jitter() % static_cast<unsigned>(pause.count())));
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(50));
    } catch (...) {
      try {
        if (transaction) session_ << "ROLLBACK";
      } catch (const soci::soci_error&) {
        // As above.
      }
      throw;
    }
  }
}

}  // namespace records
