#pragma once
// A made-up production line for the report's picture and benchmarks: boards
// tested at several stations over several days, a few failing a test and
// passing their retest.
#include <cstdio>
#include <random>
#include <string>

#include "records/database.h"
#include "records/run_store.h"

namespace synthetic_line {

inline const char* const kTests[] = {"Configuration Reads", "Configuration Writes", "I/O-mapped Registers",
                                     "Memory-mapped Registers", "Serial EEPROM", "Level1 PHY",
                                     "DEC21143 Internal Loopback", "PHY Loopback"};

// One run per board, with its eight board tests, through the run store as a
// station writes them.
inline void Fill(records::Database& db, int boards, int days, int stations, unsigned seed = 7) {
  records::RunStore store(db);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  // Failures are uneven, as on a real line: most at the PHY loopback.
  const double failureChance[8] = {0.002, 0.001, 0.004, 0.003, 0.012, 0.02, 0.008, 0.035};
  int runNo = 0;
  const auto record = [&](int board, int day, int station, bool retest) {
    char time[40];
    std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.000Z", 1 + day, 6 + (board * 7 / 60 / 60) % 12,
                  (board * 7 / 60) % 60, (board * 7 + (retest ? 30 : 0)) % 60);
    records::RunRecord run;
    char id[40];
    std::snprintf(id, sizeof id, "%032x", ++runNo);
    run.runId = id;
    run.station = "line-" + std::to_string(1 + station);
    run.operatorName = "operator-" + std::to_string(1 + station % 3);
    run.programVersion = "6.0";
    run.backend = "hw";
    run.bench = "hw";
    run.command = "orvdiag bd-level";
    run.startedAt = time;
    run.endedAt = time;
    run.exitStatus = 0;
    run.state = records::kRunFinished;
    records::BoardRecord b;
    b.boardNo = 1;
    b.model = board % 3 ? "R83" : "R51";
    b.vendorId = 0x1011;
    b.deviceId = 0x0019;
    char address[24];
    std::snprintf(address, sizeof address, "00:a0:c9:%02x:%02x:%02x", (board >> 16) & 0xff, (board >> 8) & 0xff,
                  board & 0xff);
    b.addressBefore = b.addressAfter = address;
    b.checksumsGood = true;
    b.startedAt = time;
    b.endedAt = time;
    b.seconds = 7.5 + 2.5 * unit(random) + (unit(random) < 0.05 ? 6 * unit(random) : 0);
    bool passed = true;
    for (int i = 0; i < 8; ++i) {
      records::TestRecord t;
      t.name = kTests[i];
      t.passed = retest || unit(random) >= failureChance[i];
      t.seconds = b.seconds / 8;
      if (!t.passed) t.failure = "simulated failure";
      passed &= t.passed;
      b.tests.push_back(t);
    }
    b.outcome = passed ? records::kPassed : records::kFailed;
    run.exitStatus = passed ? 0 : 1;
    store.PutRun(run);
    store.PutBoard(run, b);
    return passed;
  };
  for (int board = 0; board < boards; ++board) {
    const int day = board * days / boards;
    const int station = static_cast<int>(random() % static_cast<unsigned>(stations));
    if (!record(board, day, station, false) && unit(random) < 0.9) record(board, day, station, true);
  }
}

}  // namespace synthetic_line
