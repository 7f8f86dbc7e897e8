// The copy, the journal entry and the printed restore command around a test
// that writes patterns into a board's EEPROM.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/eeprom_safeguard.h"
#include "app/eeprom_test_journal.h"
#include "cards/eeprom_write_guard.h"
#include "cards/pci_card.h"
#include "pci/board_name.h"
#include "pci/card_detection.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"
#include "support/detection_scope.h"
#include "support/run_orvdiag.h"

namespace fs = std::filesystem;

namespace {

// A process that has ended: its identifier names no running process.
long DeadProcessId() {
  // Forking a child that exits at once and reaping it with waitpid yields an identifier whose
  // process is gone. Journal entries stamped with it therefore read as left by a test that never
  // finished, rather than by one still running.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Each test gets a fresh scratch tree named after this process's id. Safeguard copies land in
// backups and the journal file lives in state. SetUp removes any leftover tree first, so copies
// from an earlier run cannot show up in Backups().
class EepromSafeguardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(backups);
    fs::create_directories(state);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Lists every file the safeguard left in the backups directory. The tests use an empty list to
  // show that a refused or passing test kept no copy of its own.
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(backups)) found.push_back(entry.path());
    return found;
  }

  // Members initialise in declaration order, so dir exists before backups and state are joined
  // onto it. Moving dir below them would join onto an empty path.
  const fs::path dir = ScratchRoot() / ("orvdiag-safeguard-" + std::to_string(::getpid()));
  const fs::path backups = dir / "backups";
  const fs::path state = dir / "state";
};

// Each case gives an entry (bench, bus, slot, backup path, start stamp, process id, model), the
// bench path passed on the command line, and the expected command. A built-in bench with an empty
// bench string adds no bench option, and an empty model drops the detect option. A path with an
// apostrophe is single-quoted, with the quote written as '\'' so the shell rejoins it. For
// example, /it's/a.toml becomes '/it'\''s/a.toml'.
TEST(RestoreCommand, NamesTheBoardAsBoardReadsItAndCarriesTheModelAndTheBench) {
  struct Case {
    EepromTestJournal::Entry entry;
    std::string bench;
    std::string command;
  };
  const std::vector<Case> cases = {
      {{"built-in", 0, 16, "/b/x.txt", "", 1, "r83"}, "",
       "orvdiag --detect r83 eeprom restore --board 0:16 --from /b/x.txt"},
      {{"built-in", 0, 10, "/b/x.txt", "", 1, "r51"}, "",
       "orvdiag --detect r51 eeprom restore --board 0:10 --from /b/x.txt"},
      {{"/benches/a.toml", 1, 0, "/b/x.txt", "", 1, ""}, "/benches/a.toml",
       "orvdiag --bench /benches/a.toml eeprom restore --board 1:0 --from /b/x.txt"},
      {{"/it's/a.toml", 0, 3, "/it's/x.txt", "", 1, "r83"}, "/it's/a.toml",
       "orvdiag --bench '/it'\\''s/a.toml' --detect r83 eeprom restore --board 0:3 --from '/it'\\''s/x.txt'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RestoreCommand(c.entry, c.bench), c.command);
    const std::string note = UnfinishedTestNote(c.entry, c.bench);
    EXPECT_NE(note.find("put it back with: " + c.command), std::string::npos) << note;
    int bus = -1, slot = -1;
    // The board name starts after a six-character lead-in and runs to the first colon found from
    // two characters later. That skips the colon inside the name itself: for "0:16" the inner
    // colon sits at index 7, the search starts at 8, and the name must parse back to the entry's
    // bus and slot.
    ASSERT_TRUE(ParseBoardName(note.substr(6, note.find(':', 6 + 2) - 6), &bus, &slot)) << note;
    EXPECT_EQ(bus, c.entry.bus);
    EXPECT_EQ(slot, c.entry.slot);
  }
}

// Record returns nothing when the board has no entry yet. When it does, Record returns the stored
// entry and leaves it in place, so the first entry for a bus and slot wins.
TEST_F(EepromSafeguardTest, JournalKeepsTheFirstEntryOfABoardAndReadsEntriesWithoutAModel) {
  EepromTestJournal journal(state.string());
  const long dead = DeadProcessId();
  EXPECT_FALSE(journal.Record({"built-in", 0, 16, "/b/first.txt", "2026-12-12T10:00:00Z", dead, "r83"}));
  const auto earlier = journal.Record({"built-in", 0, 16, "/b/second.txt", "2026-12-12T11:00:00Z", dead, "r83"});
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->backup, "/b/first.txt");
  EXPECT_EQ(earlier->model, "r83");
  EXPECT_FALSE(journal.Record({"built-in", 0, 10, "/b/other.txt", "2026-12-12T11:00:00Z", dead, ""}))
      << "slot 10 is another board than slot 16";

  // An entry written before the model was kept: "PID STARTED BACKUP".
  std::ofstream(state / "eeprom-journal.ini", std::ios::app)
      << "built-in 00:04=" << dead << " 2026-12-12T09:00:00Z /b/with blanks.txt\n";
  // Unfinished must read both kinds of line. One kind carries a model. The appended older kind has
  // no model field and a backup path containing a blank, so the path is the rest of the line and
  // its model reads as empty. The order of the result is not relied on, which is why it is sorted
  // by slot (4, 10, 16) before checking.
  std::vector<EepromTestJournal::Entry> unfinished = journal.Unfinished("built-in");
  ASSERT_EQ(unfinished.size(), 3u);
  std::sort(unfinished.begin(), unfinished.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  EXPECT_EQ(unfinished[0].backup, "/b/with blanks.txt");
  EXPECT_EQ(unfinished[0].model, "");
  EXPECT_EQ(unfinished[1].model, "");
  EXPECT_EQ(unfinished[1].backup, "/b/other.txt");
  EXPECT_EQ(unfinished[2].backup, "/b/first.txt");
  EXPECT_EQ(unfinished[2].model, "r83");
}

// A second test on a board whose first test never finished must neither pass
// over the image it finds (an earlier test's patterns) nor take the journal's
// entry and copy from the first.
TEST_F(EepromSafeguardTest, ATestOnABoardWithAnUnfinishedEntryWritesNothingAndKeepsTheEntry) {
  const DetectionScope detection(kDetectAutomatic);
  auto system = std::make_unique<SimSystem>(sim::BuiltinBench());
  ASSERT_EQ(system->Open(), nullptr);
  system->SelectDevice(0, 3);
  PCI_Card& card = *system->card;
  ASSERT_STREQ(card.Name(), "R83");
  const long dead = DeadProcessId();
  // Leaves an entry for board 0:3 from a process that has ended, as a crashed earlier test would.
  EepromTestJournal(state.string()).Record({"built-in", 0, 3, "/b/first.txt", "2026-12-12T10:00:00Z", dead, "r83"});

  EepromSafeguard guard({backups.string(), "built-in", state.string()});
  // Installs the guard so the card's TestEeprom consults it. The global is reset at the end so it
  // does not keep pointing at this local guard.
  EepromWriteGuard::SetCurrent(&guard);
  const char* refused = card.TestEeprom();
  ASSERT_NE(refused, nullptr);
  const std::string text = refused;
  // An rfind at position 0 equal to 0 is a starts-with check: the refusal must open with the board
  // and when the earlier test started.
  EXPECT_EQ(text.rfind("the EEPROM was not written: board 0:3: an EEPROM test started 2026-12-12T10:00:00Z", 0), 0u)
      << text;
  EXPECT_NE(text.find("orvdiag --detect r83 eeprom restore --board 0:3 --from /b/first.txt"), std::string::npos) << text;
  EXPECT_TRUE(Backups().empty()) << "the refused test's own copy is not left as a second source";
  auto unfinished = guard.Journal().Unfinished("built-in");
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].backup, "/b/first.txt");

  // Once a restore cleared the entry the test runs, and a passing test leaves nothing.
  guard.Journal().Clear("built-in", 0, 3);
  EXPECT_EQ(card.TestEeprom(), nullptr);
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(guard.Journal().Unfinished("built-in").empty());
  EepromWriteGuard::SetCurrent(nullptr);
}

// A test still running in another process holds the board.
TEST_F(EepromSafeguardTest, ATestOfALiveProcessIsNotJoined) {
  const DetectionScope detection(kDetectAutomatic);
  auto system = std::make_unique<SimSystem>(sim::BuiltinBench());
  ASSERT_EQ(system->Open(), nullptr);
  system->SelectDevice(0, 4);
  // The parent process is still running, so this entry reads as a live test. Begin must refuse,
  // name that process, and make no copy.
  const pid_t live = ::getppid();
  EepromTestJournal(state.string()).Record({"built-in", 0, 4, "/b/first.txt", "2026-12-12T10:00:00Z", live, "r51"});
  EepromSafeguard guard({backups.string(), "built-in", state.string()});
  uint16_t image[64] = {};
  const char* refused = guard.Begin(*system->card, image);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(std::string(refused).find("board 0:4 is in an EEPROM test of process " + std::to_string(live)),
            std::string::npos)
      << refused;
  EXPECT_TRUE(Backups().empty());
}

}  // namespace
