// The self-test codes and echo-test answers that docs/fault-catalogue.md gives
// for its faults, as the program itself reports them: `selftest` and
// `echo-test` on a bench with one fault per board.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/run_orvdiag.h"

namespace {

// Board slot -> its fault (the R51's LXT970 is the PHY the self-test expects).
const std::map<int, std::string> kSelftestBoards = {
    {1, "config_writable = [ { offset = 0x04, bits = 0x000ffc00 } ]"},
    {2, "config_writable = [ { offset = 0x60, bits = 0xffffffff } ]"},
    {3, "eeprom_ignores_writes = true"},
    {4, "eeprom_no_write_protect = true"},
    {5, "loopback_drops = true"},
    {6, "loopback_corrupt_byte = 0x80"},
};
const std::map<int, std::string> kEchoBoards = {
    {7, "rx_crc_error_every = 100"},
    {8, "rx_crc_error_every = 1"},
    {9, "link_down = true"},
};

std::string FaultBench() {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("fault-answers-" + std::to_string(getpid()) + ".toml")).string();
  std::ofstream bench(path);
  bench << "[[segment]]\nname = \"lan\"\necho_station = \"02:00:00:00:00:ee\"\n";
  for (const auto& [slot, fault] : kSelftestBoards)
    bench << "\n[[board]]\ndevice = " << slot << "\nmodel = \"R51\"\nfaults = { " << fault << " }\n";
  for (const auto& [slot, fault] : kEchoBoards)
    bench << "\n[[board]]\ndevice = " << slot << "\nmodel = \"R83\"\nsegment = \"lan\"\nfaults = { " << fault << " }\n";
  return path;
}

std::string Boards(const std::map<int, std::string>& boards) {
  std::string arguments;
  for (const auto& entry : boards) arguments += " --board 0:" + std::to_string(entry.first);
  return arguments;
}

TEST(FaultAnswers, SelftestCodesAndEchoAnswersAreTheCataloguedOnes) {
  const std::string bench = FaultBench();

  const OrvdiagRun selftest = RunOrvdiag("--json --bench '" + bench + "' selftest" + Boards(kSelftestBoards));
  EXPECT_EQ(selftest.status, 1) << selftest.err;
  std::map<int, int> codes;
  const auto selftestReport = nlohmann::json::parse(selftest.out);
  for (const auto& board : selftestReport["boards"]) codes[board["slot"]] = board["code"];
  EXPECT_EQ(codes, (std::map<int, int>{{1, 300}, {2, 400}, {3, 630}, {4, 660}, {5, 830}, {6, 840}}));

  // The first result each run reports is its reason ("Failed Echo Test" follows).
  const OrvdiagRun echo = RunOrvdiag("--json --bench '" + bench + "' echo-test --server 02:00:00:00:00:ee" + Boards(kEchoBoards));
  EXPECT_EQ(echo.status, 1) << echo.err;
  std::map<int, std::string> answers;
  const auto echoReport = nlohmann::json::parse(echo.out);
  for (const auto& board : echoReport["boards"]) {
    for (const auto& report : board["reports"]) {
      if (!report.contains("result")) continue;
      answers[board["slot"]] = report["result"];
      break;
    }
  }
  // A lost echo is never counted as missing: the client waits for it, and
  // its wait ends the run.
  EXPECT_EQ(answers, (std::map<int, std::string>{{7, "Lost connection on port 0"},
                                                  {8, "No Echo Server on port 0"},
                                                  {9, "No Echo Server on port 0"}}));
  std::filesystem::remove(bench);
}

}  // namespace
