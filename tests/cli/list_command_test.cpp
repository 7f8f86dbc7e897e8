/*
 * Runs orvdiag through RunOrvdiag and checks what its list command produces: a text table of
 * adapters followed by per-bus counts and a total, a JSON report covering every device, a results
 * file that gets only the log lines, and, for bad options or bench files, one line on standard
 * error with status 2. SplitLines and Fields break captured standard output into lines and
 * blank-separated fields, so rows can be checked column by column. Tests that need files work in a
 * directory under the temporary path, named with the process id, and remove it at the end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "support/run_orvdiag.h"

namespace {

// Splits on newline with getline. A final newline adds no empty entry, so "a\nb\n" gives two lines
// and back() is the last printed line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits on any run of whitespace, so empty cells would vanish; the table prints them as a token
// to keep every column in place.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

TEST(ListCommand, PrintsTheCardListThenTheDetectionSummary) {
  const OrvdiagRun run = RunOrvdiag("list");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = SplitLines(run.out);
  // Needs at least the header, one row and the three summary lines.
  ASSERT_GE(lines.size(), 4u);
  // rfind from position 0 only matches at the start, so this tests for the "Name " prefix.
  EXPECT_EQ(lines[0].rfind("Name ", 0), 0u);
  EXPECT_NE(lines[0].find("Sub System ID"), std::string::npos);
  EXPECT_EQ(lines.back(), "Total PCI devices detected = 07");
  // The three summary lines close the output, two bus counts then the total, and their counts
  // agree: 06 + 01 = 07.
  EXPECT_EQ(lines[lines.size() - 3], "Bus 00 has 06 devices.");
  EXPECT_EQ(lines[lines.size() - 2], "Bus 01 has 01 devices.");
  // Rows: every cell is one field (empty ones shown as "-"), the adapters only.
  size_t rows = 0;
  // Rows run from the line after the header up to the first line that starts with "Bus ". The loop
  // counts them in rows, so it needs no row count in advance.
  for (size_t i = 1; i < lines.size() && lines[i].rfind("Bus ", 0) != 0; ++i, ++rows) {
    const auto fields = Fields(lines[i]);
    // Everything before the last 16 fields belongs to the name. With a two-word name there are 18
    // fields, so nameWords is 2 and the fixed columns start at index 2.
    const size_t nameWords = fields.size() - 16;  // the model name may hold a blank
    ASSERT_GE(fields.size(), 17u) << lines[i];
    EXPECT_EQ(fields[nameWords + 6], "1011") << lines[i];
    EXPECT_EQ(fields[nameWords + 7], "0019") << lines[i];
    EXPECT_EQ(fields[nameWords + 5], "-") << "the Phy ID column stays empty";
  }
  // Three rows against seven detected devices: the plain table leaves the other four out.
  EXPECT_EQ(rows, 3u);
}

TEST(ListCommand, AllDevicesAndJson) {
  // --all-devices brings every detected device into the cards array, seven here, against three
  // rows in the plain table.
  const OrvdiagRun all = RunOrvdiag("--all-devices --json list");
  ASSERT_EQ(all.status, 0) << all.err;
  const auto report = nlohmann::json::parse(all.out);
  ASSERT_EQ(report["cards"].size(), 7u);
  bool sawBridge = false;
  for (const auto& card : report["cards"]) {
    // Each card holds 17 named cells, the name plus the 16 fixed columns of the text table.
    EXPECT_EQ(card.size(), 17u);
    // Base class 0006 with sub class 0004 marks the bridge, and only it has a primary bus, 0000.
    // In JSON every other card keeps that cell as an empty string, not "-".
    if (card["Base Class"] == "0006" && card["Sub Class"] == "0004") {
      sawBridge = true;
      EXPECT_EQ(card["Pri Bus"], "0000");
    } else {
      EXPECT_EQ(card["Pri Bus"], "");
    }
  }
  EXPECT_TRUE(sawBridge);
  // In JSON the summary lines go into the log array, which ends with the total.
  EXPECT_EQ(report["log"].back(), "Total PCI devices detected = 07");
}

TEST(ListCommand, ResultsFileGetsTheLogLines) {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps runs in separate processes from sharing a results
  // file.
  const fs::path dir = fs::temp_directory_path() / ("orvdiag-results-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(RunOrvdiag("--results-file list", dir).status, 0);
  // Only the three summary lines reach the file, each ending in a newline; the header and rows do
  // not.
  EXPECT_EQ(ReadFileText(dir / "results.txt"),
            "Bus 00 has 06 devices.\nBus 01 has 01 devices.\nTotal PCI devices detected = 07\n");
  fs::remove_all(dir);
}

TEST(ListCommand, UsageAndBenchErrorsGiveOneLineAndStatusTwo) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvdiag-badbench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    // The message expected for this file names its fourth line, the one with the venodr key.
    std::ofstream bench(dir / "broken.toml");
    bench << "[[function]]\nbus = 0\ndevice = 3\nvenodr = 0x1011\n";
  }
  // Each case pairs the arguments with text that the single error line must contain.
  struct Case {
    std::string arguments;
    std::string expected;  // part of the one line on standard error
  };
  // The cases cover unknown options and commands, bench files that are malformed, missing or not
  // regular files, board numbers out of range, and register, address, packet and seconds values
  // that do not parse or do not fit.
  const Case cases[] = {
      {"--bench broken.toml list", "broken.toml:4"},
      {"--bench missing.toml list", "missing.toml"},
      {"--detect r99 list", "--detect"},
      {"frobnicate", "frobnicate"},
      {"bd-level --board 7:7", "7:7"},
      {"bd-level --board seven", "BUS:SLOT"},
      // Numbers that do not fit are refused, not wrapped onto another board.
      {"bd-level --board 4294967296:3", "4294967296:3"},
      {"bd-level --board 0:32", "0:32"},
      {"bd-level --board 256:0", "256:0"},
      {"--bench . list", "is a directory"},
      {"--bench /dev/zero list", "/dev/zero: is not a regular file"},
      // Register values are one hexadecimal number that fits the register.
      {"registers --board 00:03 --set \"Level1 PHY\" --write 04=01E1=5", "one hexadecimal number"},
      {"registers --board 00:03 --set \"Level1 PHY\" --write 04=1g", "one hexadecimal number"},
      {"registers --board 00:03 --set \"Level1 PHY\" --write 04=1FFFF", "does not fit the 16-bit register 04"},
      // Addresses are exactly six two-digit fields.
      {"eeprom program --board 00:03 --mac 00:11:22:33:44:55:66", "--mac"},
      {"eeprom program --board 00:03 --mac 00:11:22:33:44:55x", "--mac"},
      {"eeprom program --board 00:03 --mac 0100:0:0:0:0:0", "--mac"},
      {"bd-level-echo --server 2:0:0:0:0:b", "--server"},
      {"echo-test --server 02:00:00:00:00:0b:00", "--server"},
      {"echo-test --server 02:00:00:00:00:0b --packets 0", "--packets"},
      {"echo-server --seconds 1e-9", "--seconds"},
      {"echo-server --seconds 1e300", "--seconds"},
      {"echo-server --seconds nan", "--seconds"},
  };
  // Every refusal must give status 2, empty standard output and exactly one newline on standard
  // error, so nothing is printed before the message.
  for (const Case& c : cases) {
    const OrvdiagRun run = RunOrvdiag(c.arguments, dir);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_TRUE(run.out.empty()) << c.arguments << ": " << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.arguments << ": " << run.err;
  }
  fs::remove_all(dir);
}

}  // namespace
