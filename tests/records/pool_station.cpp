// One station of a line for the tests: takes COUNT addresses from a pool in
// the records database, one after another, each reserved, held for a moment
// as a board's programming would hold it, then issued. It prints
//   R ADDRESS   once an address is reserved
//   I ADDRESS   once it is issued
//   U TEXT      when the database could not be reached (with --reconnect it
//               connects again and goes on, else it ends with exit status 3)
// and flushes each line, so that a test that kills it knows what it got.
//
//   orv_pool_station LOCATOR POOL COUNT [--hold-us N] [--reconnect]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "records/database.h"
#include "records/mac_pool_store.h"
#include "records/run_id.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orv_pool_station LOCATOR POOL COUNT [--hold-us N] [--reconnect]\n");
    return 2;
  }
  const std::string locator = argv[1];
  const std::string pool = argv[2];
  const int count = std::atoi(argv[3]);
  long holdMicroseconds = 0;
  bool reconnect = false;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hold-us") == 0 && i + 1 < argc) holdMicroseconds = std::atol(argv[++i]);
    if (std::strcmp(argv[i], "--reconnect") == 0) reconnect = true;
  }
  const std::string station = "station-" + std::to_string(getpid());
  const std::string runId = records::NewRunId();
  std::unique_ptr<records::Database> db;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int taken = 0; taken < count;) {
    try {
      if (!db) db = records::Database::Open(locator);
      records::MacPoolStore store(*db);
      const uint64_t address = store.Reserve(pool, {runId, station, "board " + std::to_string(taken)});
      std::printf("R %llu\n", static_cast<unsigned long long>(address));
      std::fflush(stdout);
      if (holdMicroseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(holdMicroseconds));
      // Once reserved, the address is issued or stays reserved: never taken again.
      for (;;) {
        try {
          store.Issue(pool, address);
          break;
        } catch (const records::Unreachable& e) {
          std::printf("U %s\n", e.what());
          std::fflush(stdout);
          if (!reconnect || std::chrono::steady_clock::now() > deadline) return 3;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          try {
            db->Reconnect();
          } catch (const records::Unreachable&) {
          }
        }
      }
      std::printf("I %llu\n", static_cast<unsigned long long>(address));
      std::fflush(stdout);
      ++taken;
    } catch (const records::Unreachable& e) {
      std::printf("U %s\n", e.what());
      std::fflush(stdout);
      if (!reconnect || std::chrono::steady_clock::now() > deadline) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      db.reset();
    } catch (const records::Error& e) {
      std::fprintf(stderr, "orv_pool_station: %s\n", e.what());
      return 1;
    }
  }
  return 0;
}
