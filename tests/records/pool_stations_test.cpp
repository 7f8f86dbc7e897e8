// Stations of a line sharing one MAC pool in the records database, each its
// own process: many at once, killed at random moments, and the server stopped
// under them. No address is ever handed out twice.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "records/mac_pool_store.h"
#include "records_test_database.h"
#include "station_process.h"

namespace {

using namespace std::chrono_literals;
using records::Engine;

constexpr uint64_t kBase = 0x00a0c9100000;

class PoolStationsTest : public RecordsEngineTest {
 protected:
  std::unique_ptr<StationProcess> Start(int count, const std::vector<std::string>& more = {},
                                        const std::string& locator = {}) {
    std::vector<std::string> arguments{locator.empty() ? Db().Locator() : locator, "line", std::to_string(count)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    auto station = std::make_unique<StationProcess>(arguments);
    EXPECT_TRUE(station->Started());
    return station;
  }
};

// Every address that stations printed as reserved, each once.
void ExpectNoAddressTwice(const std::vector<std::unique_ptr<StationProcess>>& stations, std::set<uint64_t>& reserved,
                          std::set<uint64_t>& issued) {
  for (const auto& station : stations) {
    for (uint64_t address : station->Addresses('R'))
      EXPECT_TRUE(reserved.insert(address).second) << "address " << address << " handed out twice";
    for (uint64_t address : station->Addresses('I')) issued.insert(address);
  }
}

TEST_P(PoolStationsTest, ManyStationsAtOnceNeverGetTheSameAddress) {
  // Sixteen stations on a server, as a line has; a SQLite file serves one
  // PC's processes, so fewer there.
  const int stations = GetParam() == Engine::Postgresql ? 16 : 6;
  const int each = GetParam() == Engine::Postgresql ? 200 : 50;
  {
    auto db = Db().Open();
    records::MacPoolStore(*db).Create("line", kBase, kBase + 0xffff);
  }
  std::vector<std::unique_ptr<StationProcess>> running;
  for (int s = 0; s < stations; ++s) running.push_back(Start(each));
  for (auto& station : running) EXPECT_EQ(station->Wait(), 0) << station->Output();
  std::set<uint64_t> reserved, issued;
  ExpectNoAddressTwice(running, reserved, issued);
  const auto total = static_cast<uint64_t>(stations * each);
  EXPECT_EQ(reserved.size(), total);
  EXPECT_EQ(issued, reserved);
  EXPECT_EQ(*issued.rbegin() - *issued.begin() + 1, total) << "no address skipped";
  auto db = Db().Open();
  const records::PoolStatus status = records::MacPoolStore(*db).Status("line");
  EXPECT_EQ(status.issued, total);
  EXPECT_EQ(status.reserved, 0u);
  EXPECT_EQ(status.next, kBase + total);
}

// Stations killed outright at random moments, some while they hold a
// reservation, some inside a transaction: each kill leaves at most one
// address reserved, and nothing a station was told it took is taken again.
TEST_P(PoolStationsTest, KilledStationsLeaveAtMostOneAddressReservedEach) {
  {
    auto db = Db().Open();
    records::MacPoolStore(*db).Create("line", kBase, kBase + 0xffff);
  }
  std::mt19937 random(std::random_device{}());
  std::vector<std::unique_ptr<StationProcess>> all;
  int kills = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<StationProcess*> running;
    for (int s = 0; s < 4; ++s) {
      all.push_back(Start(100000, {"--hold-us", std::to_string(500 + random() % 3000)}));
      running.push_back(all.back().get());
    }
    for (StationProcess* station : running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 150));
      station->Kill();
      ++kills;
    }
    for (StationProcess* station : running) EXPECT_EQ(station->Wait(), -1);
  }
  std::set<uint64_t> reserved, issued;
  ExpectNoAddressTwice(all, reserved, issued);
  EXPECT_GT(issued.size(), 0u) << "the stations got going before they were killed";

  auto db = Db().Open();
  records::MacPoolStore store(*db);
  const records::PoolStatus status = store.Status("line");
  EXPECT_LE(status.reserved, static_cast<uint64_t>(kills));
  EXPECT_EQ(status.issued + status.reserved, status.next - kBase) << "every address handed out is accounted for";
  for (const auto& left : status.reservedAddresses)
    EXPECT_EQ(issued.count(left.address), 0u) << "a station said it issued an address still reserved";
  EXPECT_GE(status.issued, issued.size());
  // What a kill left reserved is given back, and handed out again once.
  for (const auto& left : status.reservedAddresses) store.GiveBack("line", left.address);
  for (size_t i = 0; i < status.reservedAddresses.size(); ++i)
    EXPECT_EQ(store.Reserve("line", {"after", "station", "board"}), status.reservedAddresses[i].address);
  EXPECT_EQ(store.Reserve("line", {"after", "station", "board"}), status.next);
}

ORV_ON_BOTH_ENGINES(PoolStationsTest);

// A server of the test's own, stopped and started again while four stations
// take addresses: they are told plainly, connect again and go on, and no
// address is handed out twice.
TEST(PoolStationsServerRestart, StationsSurviveTheServerGoingAwayAndComingBack) {
  if (!TestServerUrl()) GTEST_SKIP() << "no PostgreSQL test server (ctest starts one: fixture \"postgres\")";
  const std::string state = (ScratchRoot() / ("orv-restart-" + std::to_string(getpid()))).string();
  const std::string script = ORV_POSTGRES_SCRIPT;
  ASSERT_EQ(std::system((script + " start " + state + " >/dev/null").c_str()), 0);
  struct Stop {
    std::string command;
    ~Stop() { std::system(command.c_str()); }
  } stop{script + " stop " + state + "; rm -rf " + state};
  std::string url;
  std::ifstream(state + "/url") >> url;
  TestDatabase db(Engine::Postgresql, url);
  records::MacPoolStore(*db.Open()).Create("line", kBase, kBase + 0xffff);

  constexpr int kEach = 150;
  std::vector<std::unique_ptr<StationProcess>> stations;
  for (int s = 0; s < 4; ++s)
    stations.push_back(std::make_unique<StationProcess>(
        std::vector<std::string>{db.Locator(), "line", std::to_string(kEach), "--hold-us", "2000", "--reconnect"}));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(std::system((script + " pause " + state).c_str()), 0);
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(std::system((script + " resume " + state).c_str()), 0);

  size_t interruptions = 0;
  for (auto& station : stations) {
    EXPECT_EQ(station->Wait(), 0) << station->Output();
    EXPECT_EQ(station->Addresses('I').size(), static_cast<size_t>(kEach));
    for (const std::string& line : station->Unreachable()) {
      EXPECT_NE(line.find("records database"), std::string::npos) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    interruptions += station->Unreachable().size();
  }
  EXPECT_GT(interruptions, 0u) << "the stations noticed the server going away";
  std::set<uint64_t> reserved, issued;
  ExpectNoAddressTwice(stations, reserved, issued);
  EXPECT_EQ(issued.size(), static_cast<size_t>(4 * kEach));
  const records::PoolStatus status = records::MacPoolStore(*db.Open()).Status("line");
  EXPECT_EQ(status.issued, issued.size());
  // A reservation whose commit was under way when the server went is kept,
  // never handed out again; there is at most one per interruption.
  EXPECT_LE(status.reserved, interruptions);
}

}  // namespace
