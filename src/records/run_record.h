#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a run of the program leaves in the records: plain values, filled by the
// recorder while the command runs and written by the run store. Times are UTC
// text "YYYY-MM-DDTHH:MM:SS.mmmZ", which sorts as text on every engine.
namespace records {

// One test of one board.
struct TestRecord {
  std::string name;
  bool passed = false;
  double seconds = 0;
  // The lines the test printed when it failed (its reason); empty when it passed.
  std::string failure;
  // The echo test's figures; absent for every other test.
  std::optional<int64_t> framesSent;
  std::optional<int64_t> framesReceived;
  std::optional<int64_t> errors;
  std::optional<double> mbits;
};

// How a board's part of a run ended.
inline constexpr const char* kPassed = "passed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kInProgress = "in progress";
inline constexpr const char* kUnfinished = "unfinished";

// One board as a run found it, and what became of it.
struct BoardRecord {
  int boardNo = 0;  // 1, 2, ... in the order the run reached the boards
  int bus = 0;
  int slot = 0;
  std::string model;  // the card list's name: "R83", "R51", "Unknown Card"
  int vendorId = 0;
  int deviceId = 0;
  int subsystemVendorId = 0;
  int subsystemId = 0;
  int revision = 0;
  std::string phyId;          // "0x78100003"-style, empty when the board has no PHY
  std::string addressBefore;  // "00:a0:c9:00:12:34", empty when unread
  std::string addressAfter;   // the address it carries after the run
  std::optional<bool> checksumsGood;  // absent when the EEPROM was not read
  std::string outcome = kInProgress;
  std::string startedAt;
  std::string endedAt;  // empty while in progress
  double seconds = 0;   // from start to end, on the run's clock
  std::vector<TestRecord> tests;
};

inline constexpr const char* kRunRunning = "running";
inline constexpr const char* kRunFinished = "finished";
inline constexpr const char* kRunUnfinished = "unfinished";

// One command of one process.
struct RunRecord {
  std::string runId;  // 32 hex digits, unique to the run on every station
  std::string station;
  std::string operatorName;
  std::string programVersion;
  std::string backend;  // "simulated", "qemu", "hw"
  std::string bench;    // the bench file, "built-in", "qemu" or "hw"
  std::string command;  // the command line, or the window's command
  int64_t pid = 0;
  std::string startedAt;
  std::string endedAt;  // empty while running
  std::optional<int> exitStatus;
  std::string state = kRunRunning;
};

}  // namespace records
