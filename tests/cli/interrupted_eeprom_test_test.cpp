// A board test that writes patterns into the EEPROM, stopped half-way by a
// kill or by Ctrl-C, on the built-in bench (whose boards keep their EEPROMs
// in the state directory between runs, as a real board keeps its own).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/eeprom_backup.h"
#include "app/shell_quote.h"
#include "sim/eeprom_file.h"
#include "support/orvdiag_process.h"
#include "support/run_orvdiag.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class InterruptedEepromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(work);
    ::setenv("ORVDIAG_STATE_DIR", state.c_str(), 1);  // for the spawned commands
  }
  void TearDown() override {
    ::unsetenv("ORVDIAG_STATE_DIR");
    fs::remove_all(root);
  }

  // A later command on the same bench, state and directory.
  OrvdiagRun Next(const std::string& arguments) {
    const std::string command = "cd '" + work.string() + "' && '" + std::string(ORVDIAG_PATH) + "' " + arguments +
                                " >'" + (root / "out").string() + "' 2>'" + (root / "err").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    OrvdiagRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFileText(root / "out");
    run.err = ReadFileText(root / "err");
    return run;
  }

  std::optional<fs::path> Backup() const {
    for (const auto& entry : fs::directory_iterator(work))
      if (entry.path().filename().string().rfind("eeprom-backup-", 0) == 0) return entry.path();
    return std::nullopt;
  }

  // The command the note printed to put the board back ("orvdiag ..."), as it
  // stands in `err`; empty when there is none.
  static std::string PrintedRestoreCommand(const std::string& err) {
    const std::string lead = "put it back with: ";
    const size_t at = err.find(lead);
    if (at == std::string::npos) return {};
    const size_t start = at + lead.size();
    return err.substr(start, err.find('\n', start) - start);
  }

  // Runs `arguments` (a bd-level) and holds it still at a moment when the
  // EEPROM test has overwritten part of the image (the board's EEPROM file
  // differs from the backup taken before the test); answers the process and
  // the image as it was, or nothing if the test slipped through (retried).
  std::unique_ptr<OrvdiagProcess> StopMidTest(EepromWords& image,
                                              const std::vector<std::string>& arguments = {"bd-level", "--board", "00:03"},
                                              const fs::path& boardFile = {}) {
    const fs::path file = boardFile.empty() ? eepromFile : boardFile;
    for (int attempt = 0; attempt < 20; ++attempt) {
      fs::remove_all(state);
      fs::remove(file);
      for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
      auto process = std::make_unique<OrvdiagProcess>(arguments, work.string());
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (std::chrono::steady_clock::now() < end) {
        ::kill(process->pid(), SIGSTOP);
        int status = 0;
        if (waitpid(process->pid(), &status, WUNTRACED) <= 0 || !WIFSTOPPED(status)) break;  // it ended
        try {
          const std::optional<fs::path> backup = Backup();
          const auto words = sim::LoadEepromFile(file.string());
          if (backup && words) {
            image = eeprom_backup::Read(backup->string());
            if (!std::equal(image.begin(), image.end(), words->begin())) return process;
          }
        } catch (const std::exception&) {
          // a file read while half-written would be a finding of its own
          ADD_FAILURE() << "a kept file was read half-written";
          return nullptr;
        }
        ::kill(process->pid(), SIGCONT);
        std::this_thread::sleep_for(200us);
      }
    }
    return nullptr;
  }

  const fs::path root = fs::temp_directory_path() / ("orv-interrupted-" + std::to_string(getpid()));
  const fs::path work = root / "work";
  const fs::path state = root / "state";
  const fs::path eepromFile = state / "eeprom-00-03-0.txt";
};

TEST_F(InterruptedEepromTest, AKilledTestLeavesABackupAndAJournalEntryAndRestoreBringsTheImageBack) {
  EepromWords image{};
  std::unique_ptr<OrvdiagProcess> process = StopMidTest(image);
  ASSERT_NE(process, nullptr) << "never caught the EEPROM test half-way";
  ::kill(process->pid(), SIGKILL);
  EXPECT_EQ(process->WaitExit(10s), -1);

  const std::optional<fs::path> backup = Backup();
  ASSERT_TRUE(backup);
  EXPECT_NE(ReadFileText(state / "eeprom-journal.ini").find("built-in 00:03=" ), std::string::npos);
  const auto damaged = sim::LoadEepromFile(eepromFile.string());
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(std::equal(image.begin(), image.end(), damaged->begin())) << "the board lost its image";

  // The next command on the board says so, and how to put it back: the
  // model goes with the command, as the board may no longer be recognised.
  const OrvdiagRun next = Next("eeprom show --board 0:3");
  EXPECT_NE(next.err.find("board 0:3: an EEPROM test started "), std::string::npos) << next.err;
  const std::string command = PrintedRestoreCommand(next.err);
  EXPECT_EQ(command, "orvdiag --detect r83 eeprom restore --board 0:3 --from " + ShellQuoted(backup->string())) << next.err;

  // A second run finds the board's record and leaves the board, the record
  // and the copy as they are: what it would read is the first run's patterns.
  const OrvdiagRun again = Next("bd-level --board 0:3");
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("FAILED Serial EEPROM: the EEPROM was not written: board 0:3: an EEPROM test started"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(PrintedRestoreCommand(again.err), command) << again.err;
  EXPECT_EQ(Backup(), backup) << "no second copy";
  const auto untouched = sim::LoadEepromFile(eepromFile.string());
  ASSERT_TRUE(untouched);
  EXPECT_TRUE(std::equal(damaged->begin(), damaged->end(), untouched->begin()));

  // Programming would build its image from the test's patterns: it is refused
  // too, with the same way back, and the board and the record stay as they are.
  const OrvdiagRun program = Next("--detect r83 eeprom program --board 0:3 --mac 02:13:d8:00:00:42");
  EXPECT_NE(program.status, 0) << program.out;
  EXPECT_NE((program.out + program.err).find("the EEPROM was not written: board 0:3: an EEPROM test started"),
            std::string::npos)
      << program.out << program.err;
  EXPECT_EQ(Backup(), backup) << "no second copy";
  const auto stillUntouched = sim::LoadEepromFile(eepromFile.string());
  ASSERT_TRUE(stillUntouched);
  EXPECT_TRUE(std::equal(damaged->begin(), damaged->end(), stillUntouched->begin()));

  // Restore refuses what is not a 64-word backup, then the printed command,
  // run as printed, writes the copy back.
  std::ofstream(work / "short.txt") << "13d8\n0430\n";
  const OrvdiagRun refused = Next("eeprom restore --board 0:3 --from short.txt");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds 2 words, not 64"), std::string::npos) << refused.err;
  ASSERT_EQ(command.rfind("orvdiag ", 0), 0u);
  const OrvdiagRun restored = Next(command.substr(8));
  ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_NE(restored.out.find("all 64 words read back as written"), std::string::npos) << restored.out;
  const auto words = sim::LoadEepromFile(eepromFile.string());
  ASSERT_TRUE(words);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), words->begin()));

  const OrvdiagRun check = Next("eeprom check --board 0:3");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "") << "restored: the journal entry is gone";
}

// Slot 16 printed in hexadecimal reads as slot 10 to --board: the printed
// command must name the board that was tested, on the bench it was tested on.
TEST_F(InterruptedEepromTest, TheRestoreCommandOfABoardInATwoDigitSlotWorksAsPrinted) {
  const fs::path bench = root / "slot16.toml";
  const fs::path boardFile = root / "board16.txt";
  std::ofstream(bench) << "[machine]\ndescription = \"a board in slot 16, another in slot 10\"\n"
                          "[[function]]\nname = \"Host bridge\"\ndevice = 0\nvendor = 0x8086\ndevice_id = 0x1237\n"
                          "class = 0x060000\n"
                          "[[board]]\nname = \"R51\"\ndevice = 10\nmodel = \"R51\"\n"
                          "[[board]]\nname = \"R83\"\ndevice = 16\nmodel = \"R83\"\neeprom_file = \"board16.txt\"\n";
  EepromWords image{};
  std::unique_ptr<OrvdiagProcess> process =
      StopMidTest(image, {"--bench", bench.string(), "bd-level", "--board", "0:16"}, boardFile);
  ASSERT_NE(process, nullptr) << "never caught the EEPROM test half-way";
  ::kill(process->pid(), SIGKILL);
  EXPECT_EQ(process->WaitExit(10s), -1);
  const std::optional<fs::path> backup = Backup();
  ASSERT_TRUE(backup);

  const OrvdiagRun next = Next("--bench '" + bench.string() + "' eeprom check --board 0:16");
  EXPECT_EQ(next.status, 1) << "a mixed image is no pass" << next.out;
  EXPECT_NE(next.err.find("board 0:16: an EEPROM test started "), std::string::npos) << next.err;
  const std::string command = PrintedRestoreCommand(next.err);
  EXPECT_EQ(command, "orvdiag --bench " + ShellQuoted(bench.string()) + " --detect r83 eeprom restore --board 0:16 --from " +
                         ShellQuoted(backup->string()))
      << next.err;
  ASSERT_EQ(command.rfind("orvdiag ", 0), 0u);
  const OrvdiagRun restored = Next(command.substr(8));
  ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
  const auto words = sim::LoadEepromFile(boardFile.string());
  ASSERT_TRUE(words);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), words->begin()));
  const OrvdiagRun check = Next("--bench '" + bench.string() + "' eeprom check --board 0:16");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(InterruptedEepromTest, CtrlCWaitsUntilTheImageIsBack) {
  EepromWords image{};
  std::unique_ptr<OrvdiagProcess> process = StopMidTest(image);
  ASSERT_NE(process, nullptr) << "never caught the EEPROM test half-way";
  ::kill(process->pid(), SIGINT);
  ::kill(process->pid(), SIGCONT);
  EXPECT_EQ(process->WaitExit(60s), -1) << "it ends by the signal" << process->Output();
  EXPECT_EQ(process->Output().find("Testing Level1 PHY"), std::string::npos) << "no test after the EEPROM test";

  const auto words = sim::LoadEepromFile(eepromFile.string());
  ASSERT_TRUE(words);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), words->begin())) << "the image is back";
  EXPECT_FALSE(Backup()) << "nothing left to restore from";
  const OrvdiagRun next = Next("eeprom check --board 00:03");
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.err, "");
}

}  // namespace
