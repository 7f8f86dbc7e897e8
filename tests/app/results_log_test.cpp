/*
 * Checks ResultsLog, which keeps lines newest first in memory. It appends a line to its file only
 * while resultsToFile is set, and hands each line to onAppend. A file that cannot be opened costs
 * only that line, and the next Append tries again. With noteFileFailures, notes about stopping and
 * resuming go into the list and to onAppend but not into the file. IsFailureLine and Separator are
 * static helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/results_log.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ResultsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the random seed and the test name, so tests of one run never share
    // a tree.
    dir = std::filesystem::temp_directory_path() /
          ("orv-results-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(ResultsLogTest, ListIsNewestFirstFileIsOldestFirstAndOnlyWhileTicked) {
  ResultsLog log((dir / "results.txt").string());
  log.Append("before");
  log.resultsToFile = true;
  log.Append("one");
  log.Append("Testing x ...");
  // RemoveTop drops the newest list line only; the file keeps "Testing x ...".
  log.RemoveTop();
  log.Append("two");
  log.resultsToFile = false;
  log.Append("after");
  EXPECT_EQ(log.Lines(), (std::deque<std::string>{"after", "two", "one", "before"}));
  EXPECT_EQ(ReadAll(dir / "results.txt"), "one\nTesting x ...\ntwo\n");

  log.Clear();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ReadAll(dir / "results.txt"), "one\nTesting x ...\ntwo\n") << "clearing keeps the file";
}

TEST_F(ResultsLogTest, UnopenableFileSkipsTheLineSilently) {
  ResultsLog log((dir / "missing-dir" / "results.txt").string());
  log.resultsToFile = true;
  std::vector<std::string> seen;
  log.onAppend = [&](const std::string& line) { seen.push_back(line); };
  log.Append("kept in the list");
  EXPECT_EQ(log.Lines().front(), "kept in the list");
  EXPECT_EQ(seen, std::vector<std::string>{"kept in the list"});
  std::filesystem::create_directories(dir / "missing-dir");
  log.Append("next line tries again");
  EXPECT_EQ(ReadAll(dir / "missing-dir" / "results.txt"), "next line tries again\n");
}

TEST_F(ResultsLogTest, AWindowIsToldInTheListWhereTheFileStoppedAndResumed) {
  const std::string path = (dir / "missing-dir" / "results.txt").string();
  ResultsLog log(path);
  log.noteFileFailures = true;
  log.resultsToFile = true;
  std::vector<std::string> seen;
  log.onAppend = [&](const std::string& line) { seen.push_back(line); };
  log.Append("one");
  log.Append("two");
  std::filesystem::create_directories(dir / "missing-dir");
  log.Append("three");
  log.Append("four");
  const std::string stopped =
      "Results To File: cannot write " + path + " (No such file or directory): from the line below on, lines are "
      "missing from the file";
  const std::string resumed = "Results To File: " + path + " takes lines again from the line below on";
  // The stop note follows the first line that failed to write. The resume note follows the first
  // line written again. fileWriteFailed stays set after writing resumes.
  EXPECT_EQ(log.Lines(), (std::deque<std::string>{"four", resumed, "three", "two", stopped, "one"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"one", stopped, "two", "three", resumed, "four"}));
  EXPECT_EQ(ReadAll(path), "three\nfour\n") << "the notes are not written to the file";
  EXPECT_TRUE(log.fileWriteFailed);
}

TEST(ResultsLog, FailureLinesOfEveryCommandAreRecognised) {
  // Lines with FAILED or Failed count as failures, including a summary that reports some; lines
  // reporting passes or zero errors do not.
  const std::pair<const char*, bool> cases[] = {
      {"FAILED PHY Loopback: no carrier", true},
      {"Bus=00 Dev=03 Failed EEPROM not responding", true},
      {"Internal Loopback Failed frame lost", true},
      {"Summary Bus=00 Dev=03 R51: 7 passed, 1 FAILED (PHY Loopback)", true},
      {"Passed PHY Loopback", false},
      {"Internal Loopback Passed ", false},
      {"Total Errors=0", false},
      {"Testing Board 00 Device 03", false},
  };
  for (const auto& [line, failure] : cases) EXPECT_EQ(ResultsLog::IsFailureLine(line), failure) << line;
}

// 90 characters: a pipe at each end with 88 dashes between.
TEST(ResultsLogSeparator, IsNinetyCharacters) {
  const std::string& separator = ResultsLog::Separator();
  ASSERT_EQ(separator.size(), 90u);
  EXPECT_EQ(separator.front(), '|');
  EXPECT_EQ(separator.back(), '|');
  EXPECT_EQ(separator.substr(1, 88), std::string(88, '-'));
}

}  // namespace
