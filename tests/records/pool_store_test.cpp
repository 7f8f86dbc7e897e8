// The MAC pools in the records database, on both engines.
#include "records/mac_pool_store.h"

#include <gtest/gtest.h>

#include <set>

#include "records_test_database.h"

namespace {

using records::MacPoolStore;
using records::PoolError;

constexpr uint64_t kBase = 0x00a0c9001000;

class PoolStoreTest : public RecordsEngineTest {};

TEST_P(PoolStoreTest, RefusesPoolsNoBoardCouldUse) {
  auto db = Db().Open();
  MacPoolStore store(*db);
  store.Create("line", kBase, kBase + 15);
  struct Case {
    const char* why;
    std::string name;
    uint64_t first, last;
    const char* message;
  };
  const Case cases[] = {
      {"taken", "line", kBase, kBase + 1, "exists already"},
      {"backwards", "b", kBase + 2, kBase + 1, "is after the last"},
      {"multicast", "m", 0x01a0c9000000, 0x01a0c90000ff, "multicast"},
      {"into multicast", "m2", 0x00ffffffff00, 0x0100000000ff, "multicast"},
      {"zero", "z", 0, 5, "00:00:00:00:00:00"},
      {"wider than 48 bits", "w", kBase, 0x1000000000000, "48 bits"},
      {"no name", "", kBase, kBase, "needs a name"},
      {"name too long", std::string(MacPoolStore::kMaxNameBytes + 1, 'n'), kBase, kBase, "at most 256 bytes"},
  };
  for (const Case& c : cases) {
    try {
      store.Create(c.name, c.first, c.last);
      ADD_FAILURE() << c.why << ": created";
    } catch (const PoolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
    }
  }
  EXPECT_EQ(store.Names(), std::vector<std::string>{"line"});
}

TEST_P(PoolStoreTest, HandsOutEachAddressOnceGivenBackOnesFirstAndKnowsWhatBecameOfEach) {
  auto db = Db().Open();
  MacPoolStore store(*db);
  store.Create("line", kBase, kBase + 3);
  EXPECT_EQ(store.Peek("line"), kBase);
  const uint64_t a = store.Reserve("line", {"run-1", "station-a", "0:3 R83"});
  const uint64_t b = store.Reserve("line", {"run-1", "station-a", "0:4 R51"});
  const uint64_t c = store.Reserve("line", {"run-2", "station-b", "1:0 R83"});
  EXPECT_EQ((std::vector<uint64_t>{a, b, c}), (std::vector<uint64_t>{kBase, kBase + 1, kBase + 2}));
  store.Issue("line", a);
  EXPECT_THROW(store.Issue("line", a), PoolError) << "issued already";
  EXPECT_THROW(store.GiveBack("line", a), PoolError) << "an issued address is on a board";
  EXPECT_THROW(store.GiveBack("line", kBase + 3), PoolError) << "never handed out";
  store.GiveBack("line", b);
  EXPECT_THROW(store.GiveBack("line", b), PoolError) << "given back already";

  records::PoolStatus status = store.Status("line");
  EXPECT_EQ(status.free, 1u);
  EXPECT_EQ(status.reserved, 1u);
  EXPECT_EQ(status.issued, 1u);
  EXPECT_EQ(status.givenBack, 1u);
  ASSERT_EQ(status.reservedAddresses.size(), 1u);
  EXPECT_EQ(status.reservedAddresses[0].address, c);
  EXPECT_EQ(status.reservedAddresses[0].runId, "run-2");
  EXPECT_EQ(status.reservedAddresses[0].station, "station-b");
  EXPECT_EQ(status.reservedAddresses[0].board, "1:0 R83");

  EXPECT_EQ(store.Peek("line"), b);
  EXPECT_EQ(store.Reserve("line", {"run-3", "station-c", "0:3 R83"}), b) << "given back: handed out first";
  EXPECT_EQ(store.Reserve("line", {"run-3", "station-c", "0:4 R51"}), kBase + 3);
  try {
    store.Reserve("line", {"run-3", "station-c", "1:0 R83"});
    ADD_FAILURE() << "a used-up pool handed out an address";
  } catch (const PoolError& e) {
    EXPECT_NE(std::string(e.what()).find("used up"), std::string::npos) << e.what();
  }
  EXPECT_THROW(store.Peek("line"), PoolError);
  EXPECT_THROW(store.Reserve("other", {"r", "s", "b"}), PoolError) << "no such pool";
  status = store.Status("line");
  EXPECT_EQ(status.free, 0u);
  EXPECT_EQ(status.reserved + status.issued + status.givenBack, 4u);
}

TEST_P(PoolStoreTest, ImportKeepsReservationsAndGivenBackAddresses) {
  auto db = Db().Open();
  MacPoolStore store(*db);
  records::ImportedPool pool;
  pool.first = kBase;
  pool.last = kBase + 99;
  pool.next = kBase + 10;
  pool.reserved.push_back({kBase + 4, "reserved", "", "", "0:3 R83", "2026-12-11T03:15:00.000Z"});
  pool.givenBack.push_back({kBase + 7, "given_back", "", "", "", ""});
  store.Import("imported", pool);
  const records::PoolStatus status = store.Status("imported");
  EXPECT_EQ(status.next, kBase + 10);
  EXPECT_EQ(status.free, 90u);
  EXPECT_EQ(status.reserved, 1u);
  EXPECT_EQ(status.givenBack, 1u);
  EXPECT_EQ(status.issued, 8u) << "every address before the next one that is neither reserved nor given back";
  EXPECT_EQ(status.reservedAddresses.at(0).changedAt, "2026-12-11T03:15:00.000Z");
  EXPECT_EQ(store.Reserve("imported", {"r", "s", "b"}), kBase + 7);

  records::ImportedPool ahead = pool;
  ahead.reserved[0].address = kBase + 10;
  EXPECT_THROW(store.Import("ahead", ahead), PoolError) << "a reservation the pool has not reached";
  records::ImportedPool twice = pool;
  twice.givenBack[0].address = kBase + 4;
  EXPECT_THROW(store.Import("twice", twice), PoolError);
  EXPECT_THROW(store.Import("imported", pool), PoolError) << "the name is taken";
}

// Names with quotes, semicolons, the longest allowed and bytes that are no
// UTF-8 are stored and shown exactly as given, on both engines.
TEST_P(PoolStoreTest, HostileNamesAreStoredAndShownAsGiven) {
  auto db = Db().Open();
  MacPoolStore store(*db);
  const std::vector<std::string> names = {
      "o'ne", "\"two\"", "a; DROP TABLE mac_pools; --", "x' OR '1'='1", std::string(MacPoolStore::kMaxNameBytes, 'L'),
      "\xff\xfe latin-1 \xe9t\xe9", "caf\xc3\xa9", "back\\slash %_", "\xf4\x8f\xbc\x80",
  };
  const std::string station = "st'\"; DELETE FROM pool_addresses; --\xff";
  uint64_t first = kBase;
  for (const std::string& name : names) {
    store.Create(name, first, first + 9);
    EXPECT_EQ(store.Reserve(name, {"run", station, name + " board"}), first) << ::testing::PrintToString(name);
    first += 10;
  }
  std::vector<std::string> listed = store.Names();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (const std::string& name : names) {
    const records::PoolStatus status = store.Status(name);
    EXPECT_EQ(status.name, name);
    ASSERT_EQ(status.reservedAddresses.size(), 1u) << ::testing::PrintToString(name);
    EXPECT_EQ(status.reservedAddresses[0].station, station);
    EXPECT_EQ(status.reservedAddresses[0].board, name + " board");
  }
  EXPECT_THROW(store.Status("o'ne' OR 1=1"), PoolError);
}

ORV_ON_BOTH_ENGINES(PoolStoreTest);

}  // namespace
