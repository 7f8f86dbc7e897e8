// Backups as files: what the reader refuses to wait on or read without end,
// and what killed writers leave beside them.
#include "app/eeprom_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_orvdiag.h"

namespace fs = std::filesystem;

namespace {

class EepromBackupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  const fs::path dir = ScratchRoot() / ("orvdiag-backup-files-" + std::to_string(::getpid()));
};

// Each of these would hang the reader (a FIFO nobody writes) or fill memory
// (a device without end) if it were read as a file.
TEST_F(EepromBackupFiles, ReaderRefusesWhatIsNotASmallRegularFile) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    std::ofstream large(dir / "large.txt");
    for (int line = 0; line < 64 * 1024 / 8 + 1; ++line) large << "0000   #\n";
  }
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {(dir / "fifo").string(), "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {dir.string(), "is a directory"},
      {(dir / "large.txt").string(), "is larger than 65536 bytes"},
      {(dir / "missing.txt").string(), "cannot open the backup file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      eeprom_backup::Read(c.path);
      ADD_FAILURE() << "read";
    } catch (const eeprom_backup::BackupError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST_F(EepromBackupFiles, RestoreFromAFifoOrADeviceEndsAtOnceWithUsageStatus) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& from : {(dir / "fifo").string(), std::string("/dev/zero")}) {
    const OrvdiagRun run = RunOrvdiag("eeprom restore --board 0:3 --from '" + from + "'");
    EXPECT_EQ(run.status, 2) << from << run.out << run.err;
    EXPECT_NE(run.err.find("is not a regular file; nothing written"), std::string::npos) << run.err;
  }
}

// A backup gets a new name each time, so its temporaries are never swept as
// those of a file written again under one name are.
TEST_F(EepromBackupFiles, WritingABackupRemovesTemporariesOfKilledWriters) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  const std::vector<std::string> gone = {".eeprom-backup-0213d8000300-20261212T184002.txt.tmp." + dead + ".0",
                                         ".eeprom-backup-0213d8000400-20261211T010101-2.txt.tmp." + dead + ".17"};
  const std::vector<std::string> kept = {".eeprom-backup-0213d8000300-20261212T184003.txt.tmp." + live + ".0",
                                         ".settings.ini.tmp." + dead + ".0", "eeprom-backup-notes.txt.tmp." + dead + ".0"};
  for (const auto& name : gone) std::ofstream(dir / name) << "half";
  for (const auto& name : kept) std::ofstream(dir / name) << "half";

  EthernetAddress address;
  address.SetValue(0x0213d8000300);
  eeprom_backup::Write(dir.string(), address, 1796958900, EepromWords{}, "board");
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

}  // namespace
