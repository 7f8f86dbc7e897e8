#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/errors.h"

namespace records {

class Database;

// A pool request that cannot be met as asked: no such pool, a pool used up,
// an address that is not reserved, a name or range that is refused.
struct PoolError : Error {
  using Error::Error;
};

// Who takes an address: the run (records::NewRunId), the station and the board.
struct PoolClaim {
  std::string runId;
  std::string station;
  std::string board;
};

// One address a pool handed out and what became of it.
struct PoolAddress {
  uint64_t address = 0;
  std::string state;  // "reserved", "issued" or "given_back"
  std::string runId;
  std::string station;
  std::string board;
  std::string changedAt;
};

struct PoolStatus {
  std::string name;
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t next = 0;         // the next address never handed out (last + 1: none left)
  std::string createdAt;
  uint64_t free = 0;         // never handed out
  uint64_t reserved = 0;     // taken for a board that has not verified yet
  uint64_t issued = 0;       // carried by a verified board
  uint64_t givenBack = 0;    // back in the pool, handed out before new ones
  std::vector<PoolAddress> reservedAddresses;
  std::vector<PoolAddress> givenBackAddresses;
};

// A pool as a [MAC Pool] settings file holds it, to be imported.
struct ImportedPool {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t next = 0;
  std::vector<PoolAddress> reserved;   // address, board note, changed_at
  std::vector<PoolAddress> givenBack;
};

// The MAC pools in the records database. Every address is handed out by one
// transaction that also records whom it was reserved for, so stations sharing
// the database never get the same address, and a kill or a lost connection
// at any moment leaves an address either untouched or reserved, never issued
// twice. Addresses are the 48-bit numbers.
class MacPoolStore {
 public:
  // Pool names, and the station and board texts, are kept to this many bytes.
  static constexpr size_t kMaxNameBytes = 256;

  explicit MacPoolStore(Database& db) : db_(db) {}

  // A new pool from `first` to `last`. Throws PoolError for a name that is
  // taken or refused, a range that runs backwards or holds multicast addresses.
  void Create(const std::string& name, uint64_t first, uint64_t last);
  // A pool file's state as a new pool.
  void Import(const std::string& name, const ImportedPool& pool);

  // The address Reserve would hand out now (a given-back one first).
  uint64_t Peek(const std::string& name);
  // Takes the next address (a given-back one first) and records it as
  // reserved for `claim`, in one transaction. Throws PoolError when the pool
  // is missing or used up.
  uint64_t Reserve(const std::string& name, const PoolClaim& claim);
  // The board verified with the reserved address: it is issued.
  void Issue(const std::string& name, uint64_t address);
  // A reserved address goes back to the pool. Throws PoolError when it is not reserved.
  void GiveBack(const std::string& name, uint64_t address);

  PoolStatus Status(const std::string& name);
  std::vector<std::string> Names();

 private:
  Database& db_;
};

}  // namespace records
