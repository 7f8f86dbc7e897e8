/*
 * Tests eeprom_production::Program and ProgramFromPool, the backup file format and the MAC pool.
 * Program refuses bad or unusable addresses before touching the card, unless force is set. It then
 * reads the old image, writes a backup, enables writes and programs 64 words, disables writes, and
 * reads everything back, returning a Result with the outcome, changes, mismatches and backup path.
 * ProgramFromPool reserves the next address from an INI pool file first. The reservation is kept
 * when the board may carry the address and given back when nothing was written. The pool tests
 * cover threads, processes, symbolic links and signals sharing one file.
 */
#include "app/eeprom_production.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/dialog_test_card.h"
#include "app/eeprom_backup.h"
#include "app/mac_pool.h"
#include "support/run_orvdiag.h"

namespace ep = eeprom_production;
namespace fs = std::filesystem;

namespace {

class EepromProductionTest : public ::testing::Test {
 protected:
  // The image 0xA000 + index differs from any programmed image in every word; the non-fibre model
  // makes Program fill in that model's defaults.
  void SetUp() override {
    fs::create_directories(dir);
    for (size_t w = 0; w < 64; ++w) card.words[w] = static_cast<uint16_t>(0xA000 + w);
    card.r83Fiber = false;
    options.backupDirectory = dir.string();
    // A fixed time keeps the backup file names predictable.
    options.now = 1796958900;  // 2026-12-11T03:15:00Z
  }
  void TearDown() override { fs::remove_all(dir); }

  // A dialog opened on the card with the given address typed in.
  EEPROMDialog& Dialog(const std::string& mac) {
    // Calls are cleared after Initialise so card.calls records only what Program or
    // ProgramFromPool does. An empty mac leaves the address to the pool.
    dialog.Initialise();
    dialog.ethernetAddressText = mac;
    dialog.monthText = "12";
    dialog.dayText = "31";
    dialog.yearText = "2002";
    card.calls.clear();
    return dialog;
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
    return out;
  }

  const fs::path dir = fs::temp_directory_path() / ("orv-eeprom-prod-" + std::to_string(getpid()));
  DialogTestCard card;
  EEPROMDialog dialog{card};
  ep::Options options;
};

TEST_F(EepromProductionTest, ProgramsAfterABackupAndVerifies) {
  const EepromWords old = card.words;
  const ep::Result result = ep::Program(Dialog("00:11:22:33:44:55"), card, options);
  ASSERT_EQ(result.outcome, ep::Outcome::Programmed) << result.error;
  EXPECT_TRUE(result.written);
  EXPECT_TRUE(result.verified);
  EXPECT_TRUE(result.mismatches.empty());
  // The name is the address as 12 hex digits plus the UTC time stamp, with no separators in
  // either.
  EXPECT_EQ(result.backupPath, (dir / "eeprom-backup-001122334455-20261211T031500.txt").string());
  EXPECT_EQ(eeprom_backup::Read(result.backupPath), old) << "the backup holds the image as it was";
  EXPECT_EQ(result.changes, ep::Compare(old, result.image));
  // Word 0 changes from the old 0xA000 to the vendor ID 0x13D8 of the new image.
  EXPECT_EQ(result.changes.front(), (ep::WordDifference{0, 0xA000, 0x13D8}));
  for (size_t w = 0; w < 64; ++w) EXPECT_EQ(card.words[w], result.image[w]) << w;
  // The sequence: all reads of the old image, enable, 64 writes, disable, 64 reads back.
  ASSERT_EQ(card.calls.size(), 64u + 66u + 64u);
  EXPECT_EQ(card.calls[64], "e1");
  EXPECT_EQ(card.calls[129], "e0");
  EXPECT_EQ(card.calls[130], "r0");
}

TEST_F(EepromProductionTest, BackupFileIsOneWordPerLineAndNeverOverwritten) {
  EepromWords words{};
  words[0] = 0x13D8;
  words[63] = 0xBEEF;
  EthernetAddress mac;
  ASSERT_TRUE(mac.Parse("00:11:22:33:44:55"));
  const std::string first = eeprom_backup::Write(dir.string(), mac, options.now, words, "board 00:03 R83");
  // Same address and same time as the first backup, so the name takes a "-2" suffix instead of
  // replacing the file.
  const std::string second = eeprom_backup::Write(dir.string(), mac, options.now, words, "");
  EXPECT_EQ(fs::path(second).filename(), "eeprom-backup-001122334455-20261211T031500-2.txt");
  const std::string text = ReadFileText(first);
  // Two comment lines head the file, the second holding the note passed to Write. An empty note
  // writes no second line, which the second file still reads back past.
  EXPECT_EQ(text.substr(0, text.find("13d8")), "# EEPROM backup: 64 words, word 0 first\n# board 00:03 R83\n");
  // Each line is four lowercase hex digits, two blanks, then a comment with the two-digit word
  // offset and its label if it has one.
  EXPECT_NE(text.find("\n13d8  # 00 Vendor ID\n0000  # 01 Subsystem ID\n"), std::string::npos);
  EXPECT_NE(text.find("\n0000  # 0c\n"), std::string::npos) << "a word without a label";
  EXPECT_NE(text.find("\nbeef  # 3f CRC\n"), std::string::npos);
  EXPECT_EQ(eeprom_backup::Read(second), words);
  // A directory that does not exist throws BackupError instead of creating it.
  EXPECT_THROW(eeprom_backup::Write((dir / "missing").string(), mac, options.now, words, ""), eeprom_backup::BackupError);
}

// Backups and journal entries are stamped from the calendar computed by the
// program itself, the same on every system.
TEST(EepromBackupTime, UtcStampsAcrossLeapDaysCenturiesAndTheEpoch) {
  // The cases cover the epoch, one second before it, a century leap day, a century year that is
  // not a leap year, and one second past the largest signed 32-bit value.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {4107542399, "2100-02-28T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"}, {2147483648, "2038-01-19T03:14:08Z"}};
  for (const auto& [seconds, stamp] : cases) EXPECT_EQ(eeprom_backup::UtcTime(seconds), stamp) << seconds;
}

TEST_F(EepromProductionTest, BackupReaderRefusesWhatIsNotSixtyFourWords) {
  // Too few words, non-hex text, a value above 16 bits and a signed value are each refused with a
  // BackupError.
  const std::pair<const char*, const char*> bad[] = {
      {"short", "0000\n0001\n"}, {"not hex", "zz\n"}, {"too wide", "10000\n"}, {"signed", "-1\n"}};
  for (const auto& [what, text] : bad) {
    SCOPED_TRACE(what);
    std::ofstream(dir / "bad.txt") << text;
    EXPECT_THROW(eeprom_backup::Read((dir / "bad.txt").string()), eeprom_backup::BackupError);
  }
}

TEST_F(EepromProductionTest, VerifyReportsEveryWordThatReadsBackWrong) {
  // The test card flips bit 0x0001 of word 42, so 0x0011 is read back as 0x0010.
  card.badWord = 42;  // this word drops bit 0 of what is written
  card.badBits = 0x0001;
  const ep::Result result = ep::Program(Dialog("00:11:22:33:44:55"), card, options);
  EXPECT_EQ(result.outcome, ep::Outcome::Failed);
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.verified);
  EXPECT_EQ(result.mismatches, (std::vector<ep::WordDifference>{{42, 0x0011, 0x0010}}));
  EXPECT_EQ(result.error, "verify failed: 1 of 64 words read back wrong");
  // The words were written, so the backup path is still reported for restoring the old image.
  EXPECT_FALSE(result.backupPath.empty());
}

TEST_F(EepromProductionTest, DryRunWritesNothing) {
  options.dryRun = true;
  const ep::Result result = ep::Program(Dialog("00:11:22:33:44:55"), card, options);
  EXPECT_EQ(result.outcome, ep::Outcome::DryRun);
  EXPECT_TRUE(card.WritesAndEnables().empty());
  EXPECT_TRUE(Files().empty()) << "no backup either";
  // The old image differs from the new one in every word, and the change list is indexed by word,
  // so entry 45 is word 45.
  EXPECT_EQ(result.changes.size(), 64u) << "every word of this EEPROM differs from the new image";
  EXPECT_EQ(result.changes[45], (ep::WordDifference{45, 0xA02D, 0x199F}));
}

TEST_F(EepromProductionTest, UnusableAddressesAreRefusedUnlessForced) {
  // Multicast addresses (first byte with its low bit set, as in 01 and 03), broadcast and all-zero
  // are refused before the card is read at all.
  const char* refused[] = {"01:00:5e:00:00:01", "ff:ff:ff:ff:ff:ff", "00:00:00:00:00:00", "03:11:22:33:44:55"};
  for (const char* mac : refused) {
    SCOPED_TRACE(mac);
    const ep::Result result = ep::Program(Dialog(mac), card, options);
    EXPECT_EQ(result.outcome, ep::Outcome::Refused);
    EXPECT_NE(result.error.find(mac), std::string::npos) << result.error;
    EXPECT_TRUE(card.calls.empty()) << "nothing read or written";
  }
  options.force = true;
  // With force the multicast address is programmed, its first two bytes in word 42.
  EXPECT_EQ(ep::Program(Dialog("01:00:5e:00:00:01"), card, options).outcome, ep::Outcome::Programmed);
  EXPECT_EQ(card.words[42], 0x0100);
}

TEST_F(EepromProductionTest, BadInputAndAMissingBackupDirectoryWriteNothing) {
  ep::Result result = ep::Program(Dialog("00:11:22"), card, options);
  EXPECT_EQ(result.outcome, ep::Outcome::Refused);
  // A malformed address is refused with the dialog's own message text.
  EXPECT_EQ(result.error, "Ethernet MAC address must be of the form XX:XX:XX:XX:XX:XX.");

  // The backup is written before anything else, so a missing backup directory fails the run with
  // no write or enable reaching the card.
  options.backupDirectory = (dir / "missing").string();
  result = ep::Program(Dialog("00:11:22:33:44:55"), card, options);
  EXPECT_EQ(result.outcome, ep::Outcome::Failed);
  EXPECT_NE(result.error.find("nothing written"), std::string::npos);
  EXPECT_TRUE(card.WritesAndEnables().empty());
}

// ---- The MAC pool ----

class MacPoolTest : public EepromProductionTest {
 protected:
  // Writes the pool file; MacPool objects re-read it, so text written after a pool is constructed
  // is still seen.
  void WritePool(const std::string& text) { std::ofstream(poolFile) << text; }
  std::string PoolText() const { return ReadFileText(poolFile); }
  const std::string poolFile = (dir / "pool.ini").string();
};

// The pool file holds the next address and a reservations section. An address is reserved before
// programming, stays reserved if the board may carry it, and goes back only on request or when
// nothing was written.
TEST_F(MacPoolTest, AnAddressIsReservedBeforeTheBoardIsWrittenAndNeverHandedOutTwice) {
  WritePool("[MAC Pool]\nNext Address=00:11:22:33:44:fe\n");
  MacPool pool(poolFile);
  options.reservationNote = "now for board 00:03";

  options.dryRun = true;
  ep::Result result = ep::ProgramFromPool(Dialog(""), card, pool, options);
  EXPECT_EQ(result.outcome, ep::Outcome::DryRun);
  EXPECT_EQ(PoolText(), "[MAC Pool]\nNext Address=00:11:22:33:44:fe\n") << "a dry run takes nothing";

  // A board that fails its verify keeps its address reserved: it may carry it.
  options.dryRun = false;
  card.badWord = 44;
  card.badBits = 0x0100;
  result = ep::ProgramFromPool(Dialog(""), card, pool, options);
  EXPECT_EQ(result.outcome, ep::Outcome::Failed);
  EXPECT_EQ(result.address.Format(), "00:11:22:33:44:fe");
  EXPECT_NE(result.poolNote.find("eeprom give-back --mac-pool " + poolFile + " --mac 00:11:22:33:44:fe"),
            std::string::npos)
      << result.poolNote;
  // The reservation line records the note given in the options, so the file shows which board
  // holds the address.
  EXPECT_EQ(PoolText(),
            "[MAC Pool]\nNext Address=00:11:22:33:44:ff\n\n"
            "[MAC Pool Reservations]\n00:11:22:33:44:fe=reserved now for board 00:03\n");

  // The next board takes the next address; its reservation goes once it verified.
  card.badWord = -1;
  result = ep::ProgramFromPool(Dialog(""), card, pool, options);
  ASSERT_EQ(result.outcome, ep::Outcome::Programmed) << result.error;
  EXPECT_EQ(result.address.Format(), "00:11:22:33:44:ff");
  EXPECT_EQ(card.words[44], 0x44FF);
  // The verified board's reservation is removed; the one left is the failed board's.
  EXPECT_EQ(pool.Reservations().size(), 1u);
  // 00:11:22:33:44:ff plus one carries into the fifth byte.
  EXPECT_EQ(pool.Next().Format(), "00:11:22:33:45:00") << "the carry runs through the bytes";

  // Given back by hand, the failed board's address is handed out before new ones.
  EthernetAddress failed;
  ASSERT_TRUE(failed.Parse("00:11:22:33:44:fe"));
  // Next is not reserved, so giving it back throws and leaves the pool unchanged.
  EXPECT_THROW(pool.GiveBack(pool.Next(), "by hand"), MacPool::Error) << "only a reserved address goes back";
  pool.GiveBack(failed, "by hand");
  EXPECT_TRUE(pool.Reservations().empty());
  // A given-back address comes out of Next before new addresses; after it is used, Next returns to
  // where the pool had moved on to.
  EXPECT_EQ(pool.Next().Format(), "00:11:22:33:44:fe");
  result = ep::ProgramFromPool(Dialog(""), card, pool, options);
  ASSERT_EQ(result.outcome, ep::Outcome::Programmed) << result.error;
  EXPECT_EQ(result.address.Format(), "00:11:22:33:44:fe");
  EXPECT_EQ(pool.Next().Format(), "00:11:22:33:45:00");
  EXPECT_TRUE(pool.Reservations().empty());
}

TEST_F(MacPoolTest, AnAddressNothingWasWrittenWithGoesBackAndTheReportSaysSo) {
  WritePool("[MAC Pool]\nNext Address=00:11:22:33:44:55\n");
  MacPool pool(poolFile);
  // The backup runs before any write, so its failure means the board cannot carry the reserved
  // address.
  options.backupDirectory = (dir / "missing").string();  // the backup fails: nothing is written
  const ep::Result result = ep::ProgramFromPool(Dialog(""), card, pool, options);
  EXPECT_EQ(result.outcome, ep::Outcome::Failed);
  EXPECT_TRUE(card.WritesAndEnables().empty());
  EXPECT_NE(result.poolNote.find("00:11:22:33:44:55 given back (nothing was written)"), std::string::npos)
      << result.poolNote;
  EXPECT_TRUE(pool.Reservations().empty());
  // Giving the address back leaves Next where it started.
  EXPECT_EQ(pool.Next().Format(), "00:11:22:33:44:55");
}

// Stations sharing one pool file: every address is handed out once, and the
// pool moves on from what the file holds, not from what one station used.
TEST_F(MacPoolTest, ConcurrentReservationsTakeDistinctAddresses) {
  WritePool("[MAC Pool]\nNext Address=00:11:22:33:00:00\n");
  // Each station has its own MacPool on the same file, and Used clears each reservation, so none
  // should remain.
  constexpr int kStations = 4;
  constexpr int kEach = 15;
  std::vector<std::vector<std::string>> taken(kStations);
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s)
    stations.emplace_back([&, s] {
      MacPool pool(poolFile);
      for (int i = 0; i < kEach; ++i) {
        const EthernetAddress address = pool.Reserve("station " + std::to_string(s));
        taken[s].push_back(address.Format());
        pool.Used(address);
      }
    });
  for (auto& station : stations) station.join();
  std::set<std::string> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t{kStations * kEach});
  MacPool pool(poolFile);
  // 4 stations times 15 addresses is 60, so Next moves from 00:00 to 00:3c (60 in hex).
  EXPECT_EQ(pool.Next().Format(), "00:11:22:33:00:3c");
  EXPECT_TRUE(pool.Reservations().empty());
}

// Stations that reach the pool by different names (one through a symbolic
// link) still take turns: the lock is taken beside the file that is written.
TEST_F(MacPoolTest, StationsReachingThePoolThroughALinkTakeDistinctAddresses) {
  WritePool("[MAC Pool]\nNext Address=00:11:22:33:00:00\n");
  const fs::path link = dir / "shared-pool.ini";
  fs::create_symlink(poolFile, link);
  constexpr int kStations = 4;
  constexpr int kEach = 15;
  std::vector<std::vector<std::string>> taken(kStations);
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s)
    stations.emplace_back([&, s] {
      // Odd stations open the pool through the link; locking beside the file that is written keeps
      // both names in one queue.
      MacPool pool(s % 2 ? link.string() : poolFile);
      try {
        for (int i = 0; i < kEach; ++i) taken[s].push_back(pool.Reserve("station " + std::to_string(s)).Format());
      } catch (const MacPool::Error& e) {
        ADD_FAILURE() << "station " << s << ": " << e.what();  // another station changed the file under it
      }
    });
  for (auto& station : stations) station.join();
  std::set<std::string> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t{kStations * kEach});
  // No station calls Used here, so every address taken is still reserved.
  EXPECT_EQ(MacPool(poolFile).Reservations().size(), size_t{kStations * kEach});
  // The file is written through the link, which is not replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
}

// Ctrl-C or termination while an address is taken waits until it is recorded,
// and a kill finds the pool moved on and the reservation recorded or neither:
// every address the pool moved past is reserved, none lost.
TEST_F(MacPoolTest, InterruptingAReservationLosesNoAddress) {
  WritePool("[MAC Pool]\nNext Address=00:11:22:33:00:00\n");
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  // Fifteen rounds rotate through SIGINT, SIGTERM and SIGKILL, with the delay growing by 3 ms each
  // round so the signal lands at different points in Reserve.
  for (int round = 0; round < 15; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MacPool pool(poolFile);
      // The child reserves until it is killed; with no Used call, every address it takes stays
      // reserved.
      for (;;) pool.Reserve("station");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
    ::kill(child, signals[round % 3]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGINT and SIGTERM must still end the child by the signal, after the reservation in progress
    // is recorded.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  MacPool pool(poolFile);
  // The pool started at 00:11:22:33:00:00, so Next minus that value counts the addresses handed
  // out.
  const uint64_t issued = pool.Next().GetValue() - 0x001122330000ull;
  EXPECT_GT(issued, 0u);
  EXPECT_EQ(pool.Reservations().size(), issued) << PoolText();
}

// A pool saved with a byte-order mark is read; messages name the file as this
// system writes paths; the give-back command printed works when pasted, also
// for a pool whose path holds blanks and quotes.
TEST_F(MacPoolTest, PoolFilesAsOperatorsSaveAndNameThem) {
  // The file has a UTF-8 byte-order mark and CRLF line ends, and must still read.
  WritePool("\xEF\xBB\xBF[MAC Pool]\r\nNext Address=00:11:22:33:44:55\r\n");
  EXPECT_EQ(MacPool(poolFile).Reserve("").Format(), "00:11:22:33:44:55");
  EXPECT_EQ(PoolText().substr(0, 3), "\xEF\xBB\xBF") << "the mark is kept";

  try {
    MacPool("orv-no-such-pool").Next();
    ADD_FAILURE() << "a missing pool was read";
  } catch (const MacPool::Error& e) {
    // A bare name is reported as ./orv-no-such-pool.ini, with the directory shown and ".ini"
    // added.
    EXPECT_EQ(std::string(e.what()), "the MAC pool file ./orv-no-such-pool.ini cannot be read");
  }

  const fs::path odd = dir / "line 2" / "it's \"pool\".ini";
  fs::create_directories(odd.parent_path());
  std::ofstream(odd) << "[MAC Pool]\nNext Address=00:11:22:33:44:fe\n";
  MacPool pool(odd.string());
  card.badWord = 44;  // the board fails its verify: its address stays reserved
  card.badBits = 0x0100;
  const ep::Result failed = ep::ProgramFromPool(Dialog(""), card, pool, options);
  ASSERT_EQ(failed.outcome, ep::Outcome::Failed);
  const size_t command = failed.poolNote.find("orvdiag eeprom give-back");
  ASSERT_NE(command, std::string::npos) << failed.poolNote;
  // Skips "orvdiag" (7 characters) in the printed command and runs the rest with the built
  // binary's path, so the printed quoting must survive the shell for a path with blanks and
  // quotes.
  const std::string pasted = "'" + std::string(ORVDIAG_PATH) + "'" + failed.poolNote.substr(command + 7) + " >/dev/null";
  EXPECT_EQ(std::system(pasted.c_str()), 0) << pasted;
  EXPECT_TRUE(pool.Reservations().empty()) << "given back";
}

TEST_F(MacPoolTest, PoolProblemsRefuseTheRun) {
  // A missing key, an address too short or with a trailing tail, Next past Last, and a pool marked
  // used up are all refused before the card is accessed.
  const std::pair<const char*, const char*> cases[] = {
      {"[Other]\nNext Address=00:11:22:33:44:55\n", "has no \"Next Address\""},
      {"[MAC Pool]\nNext Address=00:11:22:33:44\n", "not an address"},
      {"[MAC Pool]\nNext Address=00:11:22:33:44:55 junk\n", "not an address"},
      {"[MAC Pool]\nNext Address=00:11:22:33:45:00\nLast Address=00:11:22:33:44:ff\n", "used up"},
      {"[MAC Pool]\nNext Address=used up\n", "used up"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    WritePool(text);
    MacPool pool(poolFile);
    const ep::Result result = ep::ProgramFromPool(Dialog(""), card, pool, options);
    EXPECT_EQ(result.outcome, ep::Outcome::Refused);
    EXPECT_NE(result.error.find(reason), std::string::npos) << result.error;
    EXPECT_TRUE(card.calls.empty());
  }
  MacPool missing((dir / "none.ini").string());
  // A missing pool file throws from Next itself, not only from ProgramFromPool.
  EXPECT_THROW(missing.Next(), MacPool::Error);
}

TEST_F(MacPoolTest, TheLastAddressOfAllUsesThePoolUp) {
  WritePool("[MAC Pool]\nNext Address=fe:ff:ff:ff:ff:ff\nLast Address=fe:ff:ff:ff:ff:ff\n");
  MacPool pool(poolFile);
  // Last is inclusive: a pool whose Next equals Last still hands that address out.
  EXPECT_EQ(pool.Next().Format(), "fe:ff:ff:ff:ff:ff") << "the last address is still in the pool";
  WritePool("[MAC Pool]\nNext Address=ff:ff:ff:ff:ff:ff\n");
  // The highest address has no successor, so reserving it writes "used up" as Next, and later Next
  // and Reserve calls throw.
  EXPECT_EQ(pool.Reserve("").Format(), "ff:ff:ff:ff:ff:ff");
  EXPECT_NE(PoolText().find("Next Address=used up\n"), std::string::npos);
  EXPECT_THROW(pool.Next(), MacPool::Error);
  EXPECT_THROW(pool.Reserve(""), MacPool::Error);
}

}  // namespace
