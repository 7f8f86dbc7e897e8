// What a production script relies on: a pass means boards were tested and
// passed, the report reached its reader, and repeated passes of a good board
// stay good.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/run_orvdiag.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A scratch directory holding bench files written by the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / ("orv-" + name + "-" + std::to_string(getpid()))) {
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  void Write(const std::string& file, const std::string& text) const { std::ofstream(path_ / file) << text; }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A PC with a host bridge and no adapter.
constexpr const char* kNoAdapterBench = R"(
[[function]]
device = 0
vendor = 0x8086
device_id = 0x1237
class = 0x060000
)";

TEST(HonestResults, NothingTestedIsNoPass) {
  ScratchDir dir("nothing-tested");
  dir.Write("empty.toml", kNoAdapterBench);
  struct Case {
    std::string arguments;
    std::string problem;  // on standard error
  };
  const Case cases[] = {
      {"--bench empty.toml bd-level", "no board was tested"},
      {"--bench empty.toml test", "no board was tested"},
      {"--bench empty.toml reset", "no board was tested"},
      {"--bench empty.toml dump", "no board was tested"},
      {"--bench empty.toml bd-level-echo", "no board was tested"},
      // Every function becomes an Unknown Card, which has no tests.
      {"--detect unknown bd-level", "board 0:3 (Unknown Card) ran no test"},
      {"--detect unknown test --board 00:04", "board 0:4 (Unknown Card) ran no test"},
  };
  for (const Case& c : cases) {
    const OrvdiagRun run = RunOrvdiag(c.arguments, dir.Path());
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.out << run.err;
    EXPECT_TRUE(Has(run.err, c.problem)) << c.arguments << ": " << run.err;
  }

  // One good board beside one that ran nothing: still no pass, and the JSON
  // report names the board.
  const OrvdiagRun mixed = RunOrvdiag("--all-devices --json bd-level --board 00:00 --board 00:03", dir.Path());
  EXPECT_EQ(mixed.status, 1) << mixed.err;
  const auto report = nlohmann::json::parse(mixed.out);
  EXPECT_FALSE(report["passed"].get<bool>());
  ASSERT_EQ(report["problems"].size(), 1u) << report.dump(2);
  EXPECT_TRUE(Has(report["problems"][0], "board 0:0 (Unknown Card) ran no test")) << report["problems"];
}

TEST(HonestResults, EveryModelPassesRepeatedTestPasses) {
  // Every model and variant the bench can build, each with its default PHY
  // and the other one; the built-in bench is run as shipped.
  ScratchDir dir("passes");
  dir.Write("models.toml", R"(
[[board]]
device = 1
model = "R83"
[[board]]
device = 2
model = "R83"
phy = "LXT970"
[[board]]
device = 3
model = "R83"
variant = "FX"
[[board]]
device = 4
model = "R51"
[[board]]
device = 5
model = "R51"
phy = "LXT971"
[[board]]
device = 6
model = "R51"
variant = "FX"
)");
  for (const std::string bench : {"", "--bench models.toml "}) {
    const OrvdiagRun run = RunOrvdiag(bench + "test --passes 3", dir.Path());
    EXPECT_EQ(run.status, 0) << bench << "\n" << run.out << run.err;
    const std::regex total("Total Errors=(\\d+)");
    int boards = 0;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), total); it != std::sregex_iterator(); ++it) {
      ++boards;
      EXPECT_EQ((*it)[1], "0") << bench;
    }
    EXPECT_EQ(boards, bench.empty() ? 3 : 6) << run.out;
    EXPECT_TRUE(Has(run.out, "|------------------------------| 3")) << run.out;
    EXPECT_FALSE(Has(run.out, " Failed ")) << run.out;
  }
}

TEST(HonestResults, EveryNamedTestIsCheckedOnEveryBoardFirst) {
  // Only the R51 (00:04) has the bus-master test; the R83 at 00:03 comes first.
  const OrvdiagRun run = RunOrvdiag("test --board 00:04 --board 00:03 --test \"Bus Master Bit Flip Test\"");
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_TRUE(Has(run.err, "board 0:3 (R83) has no test \"Bus Master Bit Flip Test\"")) << run.err;
  EXPECT_FALSE(Has(run.out, "Bus Master Bit Flip Test")) << "no board ran before the refusal:\n" << run.out;
}

TEST(HonestResults, ReportThatCannotBeWrittenIsNoPass) {
  ScratchDir dir("unwritten");
  const std::string orvdiag = std::string("'") + ORVDIAG_PATH + "'";
  const std::string env = "ORVDIAG_STATE_DIR='" + (dir.Path() / "state").string() + "' ";
  for (const std::string arguments : {"--json bd-level", "bd-level", "list"}) {
    const int raw = std::system((env + orvdiag + " " + arguments + " >/dev/full 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2) << arguments;
  }
  // results.txt asked for but impossible to write (a directory of that name).
  fs::create_directories(dir.Path() / "results.txt");
  const OrvdiagRun run = RunOrvdiag("--results-file reset", dir.Path());
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_TRUE(Has(run.err, "results.txt")) << run.err;
}

// A state directory the program cannot use is a fault of the PC, not of the
// command: one status (3) whether it cannot be made or cannot be written.
TEST(HonestResults, AnUnusableStateDirectoryIsAFaultOfThePc) {
  ScratchDir dir("unusable-state");
  dir.Write("taken", "a file where the directory should be");
  fs::create_directories(dir.Path() / "read-only");
  fs::permissions(dir.Path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  const std::pair<const char*, bool> cases[] = {{"taken/state", true}, {"read-only", ::geteuid() != 0}};
  for (const auto& [state, applies] : cases) {
    if (!applies) continue;  // root writes into a read-only directory
    const std::string command = "cd '" + dir.Path().string() + "' && ORVDIAG_STATE_DIR='" + (dir.Path() / state).string() +
                                "' '" + ORVDIAG_PATH + "' eeprom program --board 0:3 --mac 00:11:22:33:44:55 >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 3) << state;
  }
  fs::permissions(dir.Path() / "read-only", fs::perms::owner_all);
}

TEST(HonestResults, RegistersShowsTheFirstReadOfLatchedBits) {
  // The PHY's status register latches a link that went down; a second read
  // would show the link up and hide that. The listing of every set and the
  // listing of the PHY set alone show the same first read.
  const std::regex status("\\n    Status Register +01 +([0-9A-F]{4})\\n");
  std::smatch all;
  std::smatch one;
  const OrvdiagRun every = RunOrvdiag("registers --board 00:04");
  const OrvdiagRun phy = RunOrvdiag("registers --board 00:04 --set \"Level1 PHY\"");
  ASSERT_TRUE(std::regex_search(every.out, all, status)) << every.out;
  ASSERT_TRUE(std::regex_search(phy.out, one, status)) << phy.out;
  EXPECT_EQ(one[1], all[1]);
  EXPECT_EQ(std::stoi(one[1], nullptr, 16) & 0x0004, 0) << "the latched link-down shows in the first read";
}

TEST(HonestResults, DebugToFileWritesDiagnosticsBesideTheReport) {
  ScratchDir dir("dump-dbg");
  const OrvdiagRun echo = RunOrvdiag("--debug-to-file echo-test --server 02:00:00:00:00:ee --board 0:3", dir.Path());
  EXPECT_EQ(echo.status, 0) << echo.err;
  EXPECT_TRUE(Has(echo.out, "Result: Echo test completed successfully")) << "the report stays on standard output";
  EXPECT_FALSE(Has(echo.out, "scan ")) << echo.out;
  const std::string dump = ReadFileText(dir.Path() / "dump.dbg");
  // The scan's raw record of the R83: IDs, then status/command, class/revision.
  EXPECT_TRUE(std::regex_search(dump, std::regex("scan 0:3: 00191011 [0-9a-f]{8} 02000041 "))) << dump;
  EXPECT_TRUE(Has(dump, "scan: 7 functions found")) << dump;
  EXPECT_TRUE(Has(dump, "engine 0:3 init: 16 transmit and 16 receive records")) << dump;
  EXPECT_TRUE(std::regex_search(dump, std::regex("engine 0:3 started: CSR5=[0-9a-f]{8} CSR6=[0-9a-f]{8}"))) << dump;
  EXPECT_TRUE(std::regex_search(dump, std::regex("engine 0:3 closing: CSR5=[0-9a-f]{8} CSR6=[0-9a-f]{8}"))) << dump;

  // A failing loopback leaves the chip's state in the file; runs append.
  const OrvdiagRun loopback = RunOrvdiag(std::string("--bench '") + ORV_SOURCE_DIR +
                                             "/bench/faulty.toml' --debug-to-file test --board 0:8 --test \"PHY Loopback\"",
                                         dir.Path());
  EXPECT_EQ(loopback.status, 1) << loopback.err;
  const std::string both = ReadFileText(dir.Path() / "dump.dbg");
  EXPECT_EQ(both.rfind(dump, 0), 0u) << "the second run appends";
  EXPECT_TRUE(std::regex_search(both, std::regex("loopback 0:8 timed out: CSR5=[0-9a-f]{8} CSR6=[0-9a-f]{8}"))) << both;
  EXPECT_TRUE(Has(both, "test 0:8 \"PHY Loopback\": Timeout on loopback reception")) << both;
}

TEST(HonestResults, VersionAndAboutShowTheAboutTexts) {
  for (const char* arguments : {"--version", "about"}) {
    const OrvdiagRun run = RunOrvdiag(arguments);
    EXPECT_EQ(run.status, 0) << arguments << run.err;
    EXPECT_EQ(run.out, "Orvane PCI Diagnostics\nVersion 6.0\n") << arguments;
  }
}

}  // namespace
