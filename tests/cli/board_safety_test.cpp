// What the program refuses to do to a function it does not drive, and what it
// says about boards whose EEPROM it changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "cards/dec21143_card.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"
#include "support/detection_scope.h"
#include "support/run_orvdiag.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BoardSafety, ThePacketEngineRunsOnlyOnA21143) {
  const OrvdiagRun all = RunOrvdiag("--all-devices selftest");
  EXPECT_EQ(all.status, 1);
  for (const char* ids : {"8086:1237", "8086:7000", "1234:1111", "8086:244e"})
    EXPECT_TRUE(Has(all.out, std::string("Self-test not run: Failed this function (") + ids + ") is not a DEC 21143"))
        << ids << "\n" << all.out;
  EXPECT_TRUE(Has(all.out, "Board 0:4 R51\nSelf-test code 0: all checks passed\n")) << all.out;

  // A host bridge forced to an R83: the engine is refused before anything is written.
  const OrvdiagRun forced = RunOrvdiag("--detect r83 --all-devices echo-test --server 02:00:00:00:00:ee --board 0:0");
  EXPECT_EQ(forced.status, 1);
  EXPECT_TRUE(Has(forced.out, "Failed this function (8086:1237) is not a DEC 21143")) << forced.out;
}

// A 21143 that detection did not take for one of our models (an EEPROM test
// cut short, a subsystem ID detection does not know) is called what it is, and
// what was not read is not passed.
TEST(BoardSafety, AnUnrecognised21143IsNotCalledSomethingElseNorPassedUnread) {
  const OrvdiagRun selftest = RunOrvdiag("--detect unknown selftest --board 0:3");
  EXPECT_EQ(selftest.status, 1);
  EXPECT_TRUE(Has(selftest.out, "Self-test not run: Failed this DEC 21143 (subsystem ID 0430) is listed as Unknown Card, "
                                "not recognised as an R51 or R83. Select its model with --detect r51 or --detect r83.\n"))
      << selftest.out;
  EXPECT_FALSE(Has(selftest.out, "is not a DEC 21143")) << selftest.out;

  const OrvdiagRun check = RunOrvdiag("--detect unknown eeprom check --board 0:3");
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_TRUE(Has(check.out, "  FAILED: the EEPROM was not read, so its checksums were not checked\n")) << check.out;
  EXPECT_FALSE(Has(check.out, "CRC")) << check.out;
  const OrvdiagRun json = RunOrvdiag("--detect unknown --json eeprom check --board 0:3");
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(Has(json.out, "\"passed\": false")) << json.out;
}

TEST(BoardSafety, ARefusedEngineLeavesTheFunctionUntouched) {
  DetectionScope detection(kDetectR83);
  auto machine = sim::BuiltinBench();
  sim::Machine& bench = *machine;
  SimSystem system(std::move(machine));
  ASSERT_EQ(system.Open(), nullptr);
  std::vector<uint32_t> before;
  for (int offset = 0; offset < 256; offset += 4) before.push_back(bench.configRead(0, 0, 0, static_cast<uint8_t>(offset)));
  system.SelectDevice(0, 0);
  ASSERT_NE(dynamic_cast<DEC21143_Card*>(system.card), nullptr) << "forced to an R83";
  EXPECT_THROW(system.card->OpenPacketEngine(), const char*);
  for (int offset = 0; offset < 256; offset += 4)
    EXPECT_EQ(bench.configRead(0, 0, 0, static_cast<uint8_t>(offset)), before[static_cast<size_t>(offset / 4)]) << offset;
}

TEST(BoardSafety, AnUnknownCardIsNotProgrammedAndDumpsItsRealIds) {
  const fs::path dir = fs::temp_directory_path() / ("orv-board-safety-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const OrvdiagRun program = RunOrvdiag("--detect unknown eeprom program --board 0:3 --mac 00:11:22:33:44:55", dir);
  EXPECT_EQ(program.status, 1);
  EXPECT_TRUE(Has(program.out, "FAILED: an Unknown Card is not programmed; nothing written")) << program.out;
  EXPECT_TRUE(fs::is_empty(dir)) << "no backup of zeros";
  fs::remove_all(dir);

  const OrvdiagRun dump = RunOrvdiag("--all-devices dump --board 0:0");
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_TRUE(Has(dump.out, "Unknown Card Bus 00 Slot 00 :: PCI Configuration :: Identification @ 0x00 = 0x12378086"))
      << dump.out;
}

TEST(BoardSafety, ProgrammingWarnsWhenDetectionWillNotKnowTheBoard) {
  const std::pair<const char*, const char*> cases[] = {
      {"0:4", "subsystem ID 0102: after a restart this board is listed as \"Unknown Card\"; select it with --detect r51"},
      {"1:0", "select it with --detect r83"},  // the R83 FX
      {"0:3", nullptr},                         // the R83 TX keeps an ID detection knows
  };
  for (const auto& [board, warning] : cases) {
    SCOPED_TRACE(board);
    const OrvdiagRun run = RunOrvdiag(std::string("eeprom program --mac 00:11:22:33:44:55 --board ") + board);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Has(run.out, "Warning: automatic detection does not know"), warning != nullptr) << run.out;
    if (warning) {
      EXPECT_TRUE(Has(run.out, warning)) << run.out;
    }
  }
}

// A bench board whose EEPROM file cannot be written does not keep the word,
// and the command does not end as if it had.
TEST(BoardSafety, AFailedSaveOfABenchEepromFileFailsTheCommand) {
  const fs::path dir = fs::temp_directory_path() / ("orv-failed-save-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bench.toml") << "[[board]]\ndevice = 3\nmodel = \"R83\"\neeprom_file = \"missing/r83.eeprom\"\n";
  for (const char* verify : {"", " --no-verify"}) {
    SCOPED_TRACE(verify);
    const OrvdiagRun run =
        RunOrvdiag(std::string("--bench bench.toml eeprom program --board 0:3 --mac 00:11:22:33:44:55") + verify, dir);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "the simulated EEPROM was not kept")) << run.err;
    EXPECT_FALSE(Has(run.out, "Verified")) << run.out;
  }
  fs::remove_all(dir);
}

}  // namespace
