// `eeprom program` and `eeprom restore` cut short: Ctrl-C and termination wait
// until the board holds a whole image, and a kill leaves the board named by the
// next command with a restore command that works as printed. Production
// stations sharing one address pool (one through a symbolic link) are
// interrupted at random and no address is handed out twice or lost, and
// only a kill leaves one reserved. On the built-in bench, whose boards keep their EEPROMs
// in the state directory between runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "app/eeprom_backup.h"
#include "cards/eeprom_image.h"
#include "production/ethernet_address.h"
#include "sim/eeprom_file.h"
#include "support/orvdiag_process.h"
#include "support/run_orvdiag.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One production station: its own PC (state directory) and working directory.
struct Station {
  fs::path work;
  fs::path state;

  // A command run to its end, as an operator types it into a shell here.
  OrvdiagRun Run(const std::string& command) const {
    const fs::path out = work / ".out";
    const fs::path err = work / ".err";
    const std::string line = "cd '" + work.string() + "' && ORVDIAG_STATE_DIR='" + state.string() + "' " + command +
                             " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(line.c_str());
    OrvdiagRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFileText(out);
    run.err = ReadFileText(err);
    return run;
  }
  OrvdiagRun Orvdiag(const std::string& arguments) const {
    return Run("'" + std::string(ORVDIAG_PATH) + "' " + arguments);
  }
  std::unique_ptr<OrvdiagProcess> Start(const std::vector<std::string>& arguments) const {
    return std::make_unique<OrvdiagProcess>(arguments, work.string(),
                                            std::vector<std::string>{"ORVDIAG_STATE_DIR=" + state.string()});
  }
  std::optional<EepromWords> Board(const std::string& file) const {
    const auto words = sim::LoadEepromFile((state / file).string());
    if (!words) return std::nullopt;
    EepromWords out{};
    std::copy(words->begin(), words->end(), out.begin());
    return out;
  }
  std::optional<fs::path> Backup() const {
    for (const auto& entry : fs::directory_iterator(work))
      if (entry.path().filename().string().rfind("eeprom-backup-", 0) == 0) return entry.path();
    return std::nullopt;
  }
};

bool WholeImage(const EepromWords& words) {
  const eeprom_image::Checksums sums = eeprom_image::VerifyChecksums(words.data());
  return sums.IdCrcMatches() && sums.ImageCrcMatches();
}

// The restore command a note names, as printed (everything after "with: "
// to the end of its line), or empty.
std::string PrintedRestore(const std::string& err) {
  const size_t start = err.find("write it back with: orvdiag ");
  if (start == std::string::npos) return {};
  const size_t from = start + std::string("write it back with: ").size();
  return err.substr(from, err.find('\n', from) - from);
}

// Runs a printed command exactly, only the program's name made its path here.
OrvdiagRun RunAsPrinted(const Station& station, const std::string& command) {
  return station.Run("'" + std::string(ORVDIAG_PATH) + "'" + command.substr(std::string("orvdiag").size()));
}

class InterruptedProgrammingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  Station MakeStation(const std::string& name) const {
    Station station{root / name / "work", root / name / "state"};
    fs::create_directories(station.work);
    return station;
  }
  void WritePool(const std::string& next) const {
    std::ofstream(pool) << "[MAC Pool]\nNext Address=" << next << "\n";
  }

  // Starts `eeprom program` on a board and holds it still (SIGSTOP) once its
  // EEPROM holds part of the old image and part of the new: the backup is
  // written, the board differs from it, and its checksums do not match.
  std::unique_ptr<OrvdiagProcess> StopMidWrite(const Station& station, const std::string& board,
                                               const std::string& file) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      fs::remove_all(station.state);
      for (const auto& entry : fs::directory_iterator(station.work)) fs::remove_all(entry.path());
      WritePool("00:a0:c9:00:10:00");
      auto process = station.Start({"eeprom", "program", "--board", board, "--mac-pool", pool.string()});
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (std::chrono::steady_clock::now() < end) {
        ::kill(process->pid(), SIGSTOP);
        int status = 0;
        if (waitpid(process->pid(), &status, WUNTRACED) <= 0 || !WIFSTOPPED(status)) break;  // it ended
        const std::optional<fs::path> backup = station.Backup();
        const std::optional<EepromWords> words = station.Board(file);
        if (backup && words && !WholeImage(*words) && eeprom_backup::Read(backup->string()) != *words)
          return process;
        ::kill(process->pid(), SIGCONT);
        std::this_thread::sleep_for(100us);
      }
    }
    return nullptr;
  }

  const fs::path root = ScratchRoot() / ("orv-interrupted-program-" + std::to_string(getpid()));
  const fs::path pool = root / "pool.ini";
};

// Ctrl-C or termination with the EEPROM half-written: the write and its
// verify run to their end, the report is printed, the pool is told, and then
// the signal ends the program. Nothing is left for the next command.
TEST_F(InterruptedProgrammingTest, CtrlCAndTerminationWaitUntilTheBoardHoldsItsNewImage) {
  const Station station = MakeStation("station");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::unique_ptr<OrvdiagProcess> process = StopMidWrite(station, "0:3", "eeprom-00-03-0.txt");
    ASSERT_NE(process, nullptr) << "never caught the programming half-way";
    ::kill(process->pid(), signal);
    ::kill(process->pid(), SIGCONT);
    EXPECT_EQ(process->WaitExit(60s), -1) << "it ends by the signal" << process->Output();
    EXPECT_NE(process->Output().find("Programmed 00:a0:c9:00:10:00"), std::string::npos) << process->Output();
    EXPECT_NE(process->Output().find("Verified: all 64 words read back as written"), std::string::npos);

    const std::optional<EepromWords> words = station.Board("eeprom-00-03-0.txt");
    ASSERT_TRUE(words);
    EXPECT_TRUE(WholeImage(*words));
    const std::string poolText = ReadFileText(pool);
    EXPECT_NE(poolText.find("Next Address=00:a0:c9:00:10:01\n"), std::string::npos) << poolText;
    EXPECT_EQ(poolText.find("=reserved"), std::string::npos) << "used, not left reserved: " << poolText;
    const OrvdiagRun next = station.Orvdiag("eeprom show --board 0:3");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_NE(next.out.find("Ethernet Address: 00:a0:c9:00:10:00"), std::string::npos) << next.out;
  }
}

// A kill half-way: the next command names the board and prints the restore
// command, which works as printed, also for an R51 whose half-written
// subsystem ID automatic detection no longer knows, and a backup directory
// whose name holds a blank and a quote.
TEST_F(InterruptedProgrammingTest, AKilledRunLeavesTheBoardNamedWithARestoreThatWorksAsPrinted) {
  const Station station = MakeStation("station");
  const std::pair<const char*, const char*> boards[] = {{"0:4", "eeprom-00-04-0.txt"}, {"0:3", "eeprom-00-03-0.txt"}};
  for (const auto& [board, file] : boards) {
    SCOPED_TRACE(board);
    std::unique_ptr<OrvdiagProcess> process = StopMidWrite(station, board, file);
    ASSERT_NE(process, nullptr) << "never caught the programming half-way";
    const EepromWords old = eeprom_backup::Read(station.Backup()->string());
    ::kill(process->pid(), SIGKILL);
    EXPECT_EQ(process->WaitExit(10s), -1);
    // The backup is moved where its name needs quoting; the journal is told so
    // by hand, as it names the file by its full path.
    const fs::path odd = station.work / "it's here";
    fs::create_directories(odd);
    const fs::path moved = odd / station.Backup()->filename();
    fs::rename(*station.Backup(), moved);
    const fs::path journal = station.state / "eeprom-journal.ini";
    std::string text = ReadFileText(journal);
    const std::string before = (station.work / moved.filename()).string();
    ASSERT_NE(text.find(before), std::string::npos) << text;
    text.replace(text.find(before), before.size(), moved.string());
    std::ofstream(journal) << text;

    const OrvdiagRun next = station.Orvdiag("eeprom check --board " + std::string(board));
    EXPECT_NE(next.err.find(std::string("board ") + board + ": writing its EEPROM, started "), std::string::npos)
        << next.err;
    const std::string restore = PrintedRestore(next.err);
    ASSERT_FALSE(restore.empty()) << next.err;
    const OrvdiagRun restored = RunAsPrinted(station, restore);
    ASSERT_EQ(restored.status, 0) << restore << "\n" << restored.out << restored.err;
    EXPECT_EQ(station.Board(file), old);
    const OrvdiagRun check = station.Orvdiag("eeprom check --board " + std::string(board));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "") << "restored: no note is left";
    EXPECT_NE(ReadFileText(pool).find("00:a0:c9:00:10:00=reserved"), std::string::npos) << "killed: kept reserved";
  }
}

// `eeprom restore` itself cut short: Ctrl-C waits for the whole image; a kill
// leaves the board named with the same restore to run again.
TEST_F(InterruptedProgrammingTest, AnInterruptedRestoreIsHeldOrNamed) {
  const Station station = MakeStation("station");
  const OrvdiagRun programmed = station.Orvdiag("eeprom program --board 0:3 --mac 00:11:22:33:44:55");
  ASSERT_EQ(programmed.status, 0) << programmed.err;
  const fs::path backup = *station.Backup();
  const EepromWords old = eeprom_backup::Read(backup.string());
  fs::create_directories(station.work / "later");
  for (const int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    std::unique_ptr<OrvdiagProcess> process;
    for (int attempt = 0; attempt < 20 && !process; ++attempt) {
      ASSERT_EQ(station.Orvdiag("eeprom program --board 0:3 --mac 00:11:22:33:44:55 --backup-dir later").status, 0);
      process = station.Start({"eeprom", "restore", "--board", "0:3", "--from", backup.string()});
      const auto end = std::chrono::steady_clock::now() + 30s;
      while (std::chrono::steady_clock::now() < end) {
        ::kill(process->pid(), SIGSTOP);
        int status = 0;
        if (waitpid(process->pid(), &status, WUNTRACED) <= 0 || !WIFSTOPPED(status)) {
          process.reset();
          break;
        }
        const std::optional<EepromWords> words = station.Board("eeprom-00-03-0.txt");
        if (words && !WholeImage(*words)) break;
        ::kill(process->pid(), SIGCONT);
        std::this_thread::sleep_for(100us);
      }
    }
    ASSERT_NE(process, nullptr) << "never caught the restore half-way";
    ::kill(process->pid(), signal);
    ::kill(process->pid(), SIGCONT);
    EXPECT_EQ(process->WaitExit(30s), -1);
    const OrvdiagRun next = station.Orvdiag("eeprom check --board 0:3");
    if (signal == SIGINT) {
      EXPECT_EQ(station.Board("eeprom-00-03-0.txt"), old) << "the restore ran to its end";
      EXPECT_EQ(next.status, 0) << next.out << next.err;
      EXPECT_EQ(next.err, "");
    } else {
      const std::string restore = PrintedRestore(next.err);
      ASSERT_NE(restore.find("eeprom restore --board 0:3 --from " + backup.string()), std::string::npos) << next.err;
      ASSERT_EQ(RunAsPrinted(station, restore).status, 0);
      EXPECT_EQ(station.Board("eeprom-00-03-0.txt"), old);
      EXPECT_EQ(station.Orvdiag("eeprom check --board 0:3").err, "");
    }
  }
}

// Three stations share one pool, one of them through a symbolic link, and run
// `eeprom program` at once; each run may get Ctrl-C, termination or a kill
// at a random moment. Afterwards: no address went to two boards; every
// address the pool moved past is on a board or still reserved, none lost, and
// only a kill leaves one reserved; every board a kill left damaged is
// named by the next command, whose restore command works as printed.
// ORV_POOL_STRESS_ROUNDS runs more rounds than the few here.
TEST_F(InterruptedProgrammingTest, StationsSharingAPoolInterruptedAtRandom) {
  const char* roundsSetting = std::getenv("ORV_POOL_STRESS_ROUNDS");
  const int rounds = roundsSetting ? std::atoi(roundsSetting) : 2;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  WritePool("00:a0:c9:00:10:00");
  const fs::path link = root / "shared" / "pool.ini";
  fs::create_directories(link.parent_path());
  fs::create_symlink(pool, link);
  std::vector<Station> stations;
  for (int s = 0; s < 3; ++s) stations.push_back(MakeStation("station" + std::to_string(s)));

  std::map<std::string, int> onBoards;  // address -> runs that reported it programmed
  std::map<int, int> bySignal;          // signal (0: none) -> runs
  int killed = 0;
  int damaged = 0;
  int restored = 0;
  const std::regex programmed("Programmed ([0-9a-f:]{17})");
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<OrvdiagProcess>> runs;
    std::vector<std::pair<std::chrono::milliseconds, size_t>> schedule;
    std::vector<int> signals;
    for (size_t s = 0; s < stations.size(); ++s) {
      const std::string poolName = s == 2 ? link.string() : pool.string();
      runs.push_back(stations[s].Start({"eeprom", "program", "--board", "0:3", "--mac-pool", poolName}));
      const int choice = static_cast<int>(random() % 4);
      signals.push_back(choice == 0 ? 0 : choice == 1 ? SIGINT : choice == 2 ? SIGTERM : SIGKILL);
      schedule.emplace_back(std::chrono::milliseconds(random() % 2000), s);
    }
    std::sort(schedule.begin(), schedule.end());
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [at, s] : schedule) {
      std::this_thread::sleep_until(start + at);
      if (signals[s] != 0) ::kill(runs[s]->pid(), signals[s]);
    }
    for (size_t s = 0; s < stations.size(); ++s) {
      runs[s]->WaitExit(60s);
      ++bySignal[signals[s]];
      killed += signals[s] == SIGKILL;
      const std::string& output = runs[s]->Output();
      for (std::sregex_iterator it(output.begin(), output.end(), programmed), end; it != end; ++it)
        ++onBoards[(*it)[1]];

      // The next command on the station names a board a kill left damaged.
      const OrvdiagRun next = stations[s].Orvdiag("eeprom check --board 0:3");
      const std::optional<EepromWords> words = stations[s].Board("eeprom-00-03-0.txt");  // none: never written
      const std::string restore = PrintedRestore(next.err);
      if (words && !WholeImage(*words)) {
        ++damaged;
        EXPECT_EQ(signals[s], SIGKILL) << "only a kill may leave a board half-written";
        EXPECT_FALSE(restore.empty()) << "a damaged board is named: " << next.err;
      }
      if (!restore.empty()) {
        const OrvdiagRun run = RunAsPrinted(stations[s], restore);
        EXPECT_EQ(run.status, 0) << restore << "\n" << run.out << run.err;
        // No file: the board was never changed from its factory image (a kill
        // before the first word, then the factory copy written back), which
        // is whole.
        const std::optional<EepromWords> after = stations[s].Board("eeprom-00-03-0.txt");
        EXPECT_TRUE(!after || WholeImage(*after)) << restore << "\n" << next.err << run.out << run.err;
        ++restored;
      }
    }
  }

  // No address on two boards; every address the pool moved past is on a
  // board or reserved; only kills leave reservations.
  int twice = 0;
  for (const auto& [address, count] : onBoards) twice += count > 1;
  EXPECT_EQ(twice, 0);
  const std::string text = ReadFileText(pool);
  std::smatch next;
  ASSERT_TRUE(std::regex_search(text, next, std::regex("Next Address=([0-9a-f:]{17})"))) << text;
  std::set<std::string> reserved;
  const std::regex reservation("\n([0-9a-f:]{17})=reserved");
  for (std::sregex_iterator it(text.begin(), text.end(), reservation), end; it != end; ++it) reserved.insert((*it)[1]);
  EthernetAddress first;
  EthernetAddress last;
  ASSERT_TRUE(first.Parse("00:a0:c9:00:10:00") && last.Parse(next[1].str()));
  int lost = 0;
  int issued = 0;
  for (EthernetAddress a = first; a.GetValue() < last.GetValue(); ++a, ++issued)
    lost += !onBoards.count(a.Format()) && !reserved.count(a.Format());
  EXPECT_EQ(lost, 0) << text;
  EXPECT_LE(static_cast<int>(reserved.size()), killed) << text;
  std::printf("[ stations ] %d runs (%d uninterrupted, %d Ctrl-C, %d SIGTERM, %d SIGKILL): %d addresses issued, "
              "%zu on boards, %d twice, %zu reserved, %d lost, %d boards damaged, %d named and restored as printed\n",
              rounds * 3, bySignal[0], bySignal[SIGINT], bySignal[SIGTERM], bySignal[SIGKILL], issued, onBoards.size(),
              twice, reserved.size(), lost, damaged, restored);
}

}  // namespace
