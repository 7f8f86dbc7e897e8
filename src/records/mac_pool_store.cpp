/*
 * Keeps MAC address pools in two tables: mac_pools holds each pool's range and its next unused
 * address, and pool_addresses holds each address handed out with its state, reserved, given_back
 * or issued. Reserve takes the oldest given-back address, or else steps the pool's next address;
 * Issue and GiveBack then move a reserved address on, and an issued one is never handed out again.
 * Every call runs through the Database's Transaction or Statement, so its body may run more than
 * once and resets what it returns. Addresses travel as uint64_t and are stored as signed 64-bit
 * integers.
 */
#include "records/mac_pool_store.h"

#include <algorithm>
#include <set>

#include "records/database.h"
#include "records/stored_text.h"
#include "records/utc_time.h"

namespace records {

namespace {

// The largest 48-bit value, with all six bytes set.
constexpr uint64_t kLastAddress = 0xffffffffffffULL;

std::string Hex(uint64_t address) {
  // Six two-digit bytes and five colons take 17 characters plus the terminator. Example:
  // 0x00123456789a prints as 00:12:34:56:78:9a.
  char text[20];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>(address >> 40) & 0xff,
                static_cast<unsigned>(address >> 32) & 0xff, static_cast<unsigned>(address >> 24) & 0xff,
                static_cast<unsigned>(address >> 16) & 0xff, static_cast<unsigned>(address >> 8) & 0xff,
                static_cast<unsigned>(address) & 0xff);
  return text;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

void CheckName(const std::string& name) {
  if (name.empty()) throw PoolError("a MAC pool needs a name");
  if (name.size() > MacPoolStore::kMaxNameBytes)
    throw PoolError("a MAC pool name has at most " + std::to_string(MacPoolStore::kMaxNameBytes) + " bytes, not " +
                    std::to_string(name.size()));
}

// Every address of the range must be one a single board may carry.
void CheckRange(uint64_t first, uint64_t last) {
  // Example: 02:00:00:00:00:01 to 02:ff:ff:ff:ff:ff passes; a range that ends at 03:00:00:00:00:00
  // is refused, since its first bytes differ and any step up from an even first byte reaches an
  // odd one.
  if (first > kLastAddress || last > kLastAddress) throw PoolError("a MAC address has 48 bits");
  if (first > last) throw PoolError("the first address " + Hex(first) + " is after the last, " + Hex(last));
  if (first == 0) throw PoolError("00:00:00:00:00:00 cannot be a board's address");
  // Bit 40 is the multicast bit of the first byte: a range whose first bytes
  // differ runs through an odd one.
  if ((first >> 40) & 1 || (first >> 40) != (last >> 40))
    throw PoolError("the range " + Hex(first) + " to " + Hex(last) +
                    " holds multicast addresses (an odd first byte), which no board may carry");
}

// Reinterprets the bits; any value of 48 bits or fewer keeps its number.
long long Signed(uint64_t value) { return static_cast<long long>(value); }

// The pool's row, locked against other stations until the transaction ends
// (SQLite's transactions hold the whole database from their start).
bool ReadPool(Database& db, const std::string& stored, long long& next, long long& last) {
  soci::session& sql = db.Session();
  // FOR UPDATE holds the pool's row on PostgreSQL; SQLite needs no clause because BEGIN IMMEDIATE
  // already holds the database.
  if (db.GetEngine() == Engine::Postgresql)
    sql << "SELECT next_address, last_address FROM mac_pools WHERE name = :name FOR UPDATE", soci::into(next),
        soci::into(last), soci::use(stored);
  else
    sql << "SELECT next_address, last_address FROM mac_pools WHERE name = :name", soci::into(next), soci::into(last),
        soci::use(stored);
  // False when no pool has that name, with next and last left as they were.
  return sql.got_data();
}

std::string NoPool(Database& db, const std::string& name) {
  return "there is no MAC pool named " + Quoted(name) + " in the records database " + db.Description() +
         " (orvdiag pool status lists them)";
}

// Moves one address from 'reserved' to `state`; false when it was not reserved.
bool MoveReserved(soci::session& sql, const std::string& pool, long long address, const std::string& state) {
  // The state condition makes the move conditional: one affected row means the address was
  // reserved and now is not; none means it is unknown or in another state.
  const std::string now = UtcNow();
  soci::statement statement =
      (sql.prepare << "UPDATE pool_addresses SET state = :state, changed_at = :changed "
                      "WHERE pool = :pool AND address = :address AND state = 'reserved'",
       soci::use(state), soci::use(now), soci::use(pool), soci::use(address));
  statement.execute(true);
  return statement.get_affected_rows() == 1;
}

}  // namespace

void MacPoolStore::Create(const std::string& name, uint64_t first, uint64_t last) {
  ImportedPool pool;
  pool.first = first;
  pool.last = last;
  // A new pool is an import with nothing handed out, so next starts at first.
  pool.next = first;
  Import(name, pool);
}

void MacPoolStore::Import(const std::string& name, const ImportedPool& pool) {
  CheckName(name);
  CheckRange(pool.first, pool.last);
  // next may be last + 1, a used-up pool; anything else outside the range is refused.
  if (pool.next < pool.first || pool.next > pool.last + 1)
    throw PoolError("the next address " + Hex(pool.next) + " is outside the pool " + Hex(pool.first) + " to " +
                    Hex(pool.last));
  std::set<uint64_t> listed;
  for (const auto* list : {&pool.reserved, &pool.givenBack})
    for (const PoolAddress& entry : *list) {
      // Only addresses below next can have been handed out. The set spans both lists, so an
      // address cannot be both reserved and given back.
      if (entry.address < pool.first || entry.address >= pool.next)
        throw PoolError(Hex(entry.address) + " is listed as handed out, but the pool has not reached it (" +
                        Hex(pool.first) + " up to " + Hex(pool.next) + ")");
      if (!listed.insert(entry.address).second) throw PoolError(Hex(entry.address) + " is listed twice");
    }
  const std::string stored = ToStored(name);
  // All checks above run before the transaction, so a pool that fails them never touches the
  // database.
  db_.Transaction([&] {
    soci::session& sql = db_.Session();
    long long taken = 0;
    sql << "SELECT count(*) FROM mac_pools WHERE name = :name", soci::into(taken), soci::use(stored);
    // Checked inside the transaction, which on SQLite already holds the write lock, so the answer
    // still holds at the insert.
    if (taken != 0) throw PoolError("a MAC pool named " + Quoted(name) + " exists already");
    const long long first = Signed(pool.first), last = Signed(pool.last), next = Signed(pool.next);
    const std::string now = UtcNow();
    sql << "INSERT INTO mac_pools (name, first_address, last_address, next_address, created_at) "
           "VALUES (:name, :first, :last, :next, :created)",
        soci::use(stored), soci::use(first), soci::use(last), soci::use(next), soci::use(now);
    for (const auto& [list, state] : {std::pair{&pool.reserved, "reserved"}, std::pair{&pool.givenBack, "given_back"}})
      for (const PoolAddress& entry : *list) {
        const long long address = Signed(entry.address);
        const std::string stateText = state;
        const std::string runId = ToStored(entry.runId), station = ToStored(entry.station),
                          board = ToStored(entry.board), changed = entry.changedAt.empty() ? now : entry.changedAt;
        sql << "INSERT INTO pool_addresses (pool, address, state, run_id, station, board, changed_at) "
               "VALUES (:pool, :address, :state, :run, :station, :board, :changed)",
            soci::use(stored), soci::use(address), soci::use(stateText), soci::use(runId), soci::use(station),
            soci::use(board), soci::use(changed);
      }
  });
}

uint64_t MacPoolStore::Peek(const std::string& name) {
  const std::string stored = ToStored(name);
  uint64_t answer = 0;
  // Answers what Reserve would hand out next, in the same order, without changing anything.
  db_.Transaction([&] {
    soci::session& sql = db_.Session();
    long long next = 0, last = 0, back = 0;
    if (!ReadPool(db_, stored, next, last)) throw PoolError(NoPool(db_, name));
    sql << "SELECT address FROM pool_addresses WHERE pool = :pool AND state = 'given_back' "
           "ORDER BY changed_at, address LIMIT 1",
        soci::into(back), soci::use(stored);
    if (sql.got_data()) {
      answer = static_cast<uint64_t>(back);
      return;
    }
    // next past last means every fresh address is used and none has been given back.
    if (next > last) throw PoolError("the MAC pool " + Quoted(name) + " is used up: its last address, " +
                                     Hex(static_cast<uint64_t>(last)) + ", has been handed out");
    answer = static_cast<uint64_t>(next);
  });
  return answer;
}

uint64_t MacPoolStore::Reserve(const std::string& name, const PoolClaim& claim) {
  const std::string stored = ToStored(name), runId = ToStored(claim.runId), station = ToStored(claim.station),
                    board = ToStored(claim.board);
  const bool server = db_.GetEngine() == Engine::Postgresql;
  uint64_t taken = 0;
  db_.Transaction([&] {
    soci::session& sql = db_.Session();
    // On a server the pool's row is held only while the address is chosen,
    // not while the disk takes the commit: the reservation is made durable
    // by the statement below, whose commit several stations share.
    if (server) sql << "SET LOCAL synchronous_commit = off";
    const std::string now = UtcNow();
    // A given-back address first, the one given back longest ago. Claimed
    // only if it is still given back: another station may have just taken it.
    for (;;) {
      // Each pass reads the oldest given-back address again; the loop ends with a claimed address
      // or when none is left, and a lost race moves on to the next oldest.
      long long back = 0;
      sql << "SELECT address FROM pool_addresses WHERE pool = :pool AND state = 'given_back' "
             "ORDER BY changed_at, address LIMIT 1",
          soci::into(back), soci::use(stored);
      if (!sql.got_data()) break;
      soci::statement claimBack =
          (sql.prepare << "UPDATE pool_addresses SET state = 'reserved', run_id = :run, station = :station, "
                          "board = :board, changed_at = :changed "
                          "WHERE pool = :pool AND address = :address AND state = 'given_back'",
           soci::use(runId), soci::use(station), soci::use(board), soci::use(now), soci::use(stored), soci::use(back));
      claimBack.execute(true);
      // Zero rows means another station claimed it between the read and the update.
      if (claimBack.get_affected_rows() == 1) {
        taken = static_cast<uint64_t>(back);
        return;
      }
    }
    // A new address: the pool moves past it (its row locked until the
    // transaction ends) and the address is recorded as reserved, in the same
    // transaction: both are stored, or neither.
    long long next = 0;
    // The step and its guard are one statement: the row moves only while next_address <=
    // last_address, and RETURNING gives the address just passed. Example: next 0x10 with last 0x1f
    // leaves 0x11 and reserves 0x10.
    sql << "UPDATE mac_pools SET next_address = next_address + 1 "
           "WHERE name = :name AND next_address <= last_address RETURNING next_address - 1",
        soci::into(next), soci::use(stored);
    // No row back means the pool is missing or used up; ReadPool tells which, for the message.
    if (!sql.got_data()) {
      long long last = 0;
      if (!ReadPool(db_, stored, next, last)) throw PoolError(NoPool(db_, name));
      throw PoolError("the MAC pool " + Quoted(name) + " is used up: its last address, " +
                      Hex(static_cast<uint64_t>(last)) + ", has been handed out");
    }
    sql << "INSERT INTO pool_addresses (pool, address, state, run_id, station, board, changed_at) "
           "VALUES (:pool, :address, 'reserved', :run, :station, :board, :changed)",
        soci::use(stored), soci::use(next), soci::use(runId), soci::use(station), soci::use(board), soci::use(now);
    taken = static_cast<uint64_t>(next);
  });
  if (server) {
    // A durable commit after the reservation's: the server's log is written
    // in order, so once this is on disk the reservation is too. Until then
    // no word of the board is written; a server lost meanwhile loses the
    // reservation and the pool's step together, or keeps both.
    const long long address = Signed(taken);
    db_.Statement([&] {
      db_.Session() << "UPDATE pool_addresses SET changed_at = changed_at WHERE pool = :pool AND address = :address",
          soci::use(stored), soci::use(address);
    });
  }
  return taken;
}

void MacPoolStore::Issue(const std::string& name, uint64_t address) {
  const std::string stored = ToStored(name);
  const long long value = Signed(address);
  db_.Statement([&] {
    // No pool read is needed: the conditional move alone shows that the address was reserved in
    // that pool.
    if (!MoveReserved(db_.Session(), stored, value, "issued"))
      throw PoolError(Hex(address) + " is not reserved in the MAC pool " + Quoted(name) + ", so it cannot be issued");
  });
}

void MacPoolStore::GiveBack(const std::string& name, uint64_t address) {
  const std::string stored = ToStored(name);
  const long long value = Signed(address);
  db_.Transaction([&] {
    soci::session& sql = db_.Session();
    long long next = 0, last = 0;
    // The pool is read first so that a missing pool gets its own message, and on PostgreSQL its
    // row stays locked while the address moves.
    if (!ReadPool(db_, stored, next, last)) throw PoolError(NoPool(db_, name));
    if (!MoveReserved(sql, stored, value, "given_back"))
      throw PoolError(Hex(address) + " is not reserved in the MAC pool " + Quoted(name) +
                      "; only a reserved address can be given back");
  });
}

PoolStatus MacPoolStore::Status(const std::string& name) {
  const std::string stored = ToStored(name);
  PoolStatus status;
  db_.Transaction([&] {
    soci::session& sql = db_.Session();
    // Reset on each attempt, since a retried transaction would otherwise append the addresses
    // twice.
    status = PoolStatus{};
    status.name = name;
    long long first = 0, last = 0, next = 0;
    sql << "SELECT first_address, last_address, next_address, created_at FROM mac_pools WHERE name = :name",
        soci::into(first), soci::into(last), soci::into(next), soci::into(status.createdAt), soci::use(stored);
    if (!sql.got_data()) throw PoolError(NoPool(db_, name));
    status.first = static_cast<uint64_t>(first);
    status.last = static_cast<uint64_t>(last);
    status.next = static_cast<uint64_t>(next);
    // Example: first 0x10, last 0x1f and next 0x18 leave 8 free; next 0x20, one past last, leaves
    // 0.
    status.free = status.next > status.last ? 0 : status.last - status.next + 1;
    // Issued addresses are not read; their count is worked out after the transaction.
    const soci::rowset<soci::row> rows =
        (sql.prepare << "SELECT address, state, run_id, station, board, changed_at FROM pool_addresses "
                        "WHERE pool = :pool AND state <> 'issued' ORDER BY address",
         soci::use(stored));
    for (const soci::row& row : rows) {
      PoolAddress entry;
      entry.address = static_cast<uint64_t>(row.get<long long>(0));
      // Null columns read as empty text through the defaults.
      entry.state = row.get<std::string>(1, "");
      entry.runId = FromStored(row.get<std::string>(2, ""));
      entry.station = FromStored(row.get<std::string>(3, ""));
      entry.board = FromStored(row.get<std::string>(4, ""));
      entry.changedAt = row.get<std::string>(5, "");
      (entry.state == "reserved" ? status.reservedAddresses : status.givenBackAddresses).push_back(entry);
    }
  });
  status.reserved = status.reservedAddresses.size();
  status.givenBack = status.givenBackAddresses.size();
  // Every address before `next` was handed out; those not reserved or given
  // back are on a board (a pool imported from a file lists no issued ones).
  status.issued = status.next - status.first - status.reserved - status.givenBack;
  return status;
}

std::vector<std::string> MacPoolStore::Names() {
  std::vector<std::string> names;
  db_.Transaction([&] {
    // Cleared inside the transaction for the same reason as in Status.
    names.clear();
    const soci::rowset<std::string> rows = db_.Session().prepare << "SELECT name FROM mac_pools ORDER BY name";
    for (const std::string& name : rows) names.push_back(FromStored(name));
  });
  return names;
}

}  // namespace records
