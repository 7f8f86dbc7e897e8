#include "app/unfinished_eeprom_tests.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/eeprom_backup.h"
#include "app/eeprom_production.h"
#include "app/main_dialog.h"
#include "cards/adapter_bench.h"
#include "support/detection_scope.h"

namespace fs = std::filesystem;

namespace {

// A process id that no longer runs: a child that has ended.
long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// The built-in bench in the main dialog, a journal, and a backup of a whole
// image for board 0:3 made by a process that has ended.
class RestoreOffers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    dialog.Initialise();
    for (size_t w = 0; w < image.size(); ++w) image[w] = static_cast<uint16_t>(0x5A00 + w);
    backup = eeprom_backup::Write(dir.string(), EthernetAddress(0x0213d8000300), 0, image, "test");
  }
  void TearDown() override { fs::remove_all(dir); }

  const fs::path dir = fs::temp_directory_path() / ("orv-unfinished-" + std::to_string(getpid()));
  AdapterBench bench;
  ResultsLog log{"/nonexistent/results.txt"};
  MainDialog dialog{bench.system(), log};
  EepromWords image{};
  std::string backup;
  EepromTestJournal journal{dir.string()};
  const long pid = EndedProcess();
};

TEST_F(RestoreOffers, ARestoredBoardIsOffTheJournalAndAnUnrestoredOneIsLeftOutOfTheSelection) {
  ASSERT_EQ(dialog.Selection(), (std::vector<bool>{true, true, true}));
  const EepromTestJournal::Entry restorable{"built-in", 0, 3, backup, "2026-12-11T03:15:00Z", pid};
  const EepromTestJournal::Entry lost{"built-in", 0, 4, (dir / "gone.txt").string(), "2026-12-11T03:16:00Z", pid};
  journal.Record(restorable);
  journal.Record(lost);
  ASSERT_EQ(journal.Unfinished("built-in").size(), 2u);

  UnfinishedEepromTests offers(dialog, journal, "built-in", journal.Unfinished("built-in"));
  EXPECT_NE(offers.Question(restorable).text.find(backup), std::string::npos);
  EXPECT_TRUE(offers.Restore(restorable));
  bench.system().SelectDevice(0, 3);
  EXPECT_EQ(eeprom_production::ReadAll(*bench.system().card), image);
  EXPECT_EQ(log.Lines().front(), "Bus=00 Dev=03 EEPROM image restored from " + backup +
                                     ": all 64 words read back as written");

  EXPECT_FALSE(offers.Restore(lost));
  EXPECT_EQ(log.Lines().front().rfind("Bus=00 Dev=04 FAILED restoring the EEPROM image from ", 0), 0u)
      << log.Lines().front();
  const auto left = journal.Unfinished("built-in");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].slot, 4);

  offers.LeaveOutUnrestored();
  EXPECT_EQ(dialog.Selection(), (std::vector<bool>{true, false, true}));
}

// A board cut short is usually listed as an Unknown Card: the offer writes it
// as the model the journal names, whatever detection was chosen at start-up.
TEST_F(RestoreOffers, ABoardListedAsUnknownIsRestoredAsTheModelTheJournalNames) {
  EepromTestJournal::Entry entry{"built-in", 0, 3, backup, "2026-12-11T03:15:00Z", pid, "r83"};
  entry.programming = true;
  journal.Record(entry);
  UnfinishedEepromTests offers(dialog, journal, "built-in", journal.Unfinished("built-in"));
  EXPECT_NE(offers.Question(entry).text.find("writing its EEPROM"), std::string::npos) << offers.Question(entry).text;
  {
    const DetectionScope everyCardUnknown(3);
    EXPECT_TRUE(offers.Restore(entry)) << log.Lines().front();
    EXPECT_EQ(cardDetection, 3) << "the operator's choice stays";
  }
  bench.system().SelectDevice(0, 3);
  EXPECT_EQ(eeprom_production::ReadAll(*bench.system().card), image);
  EXPECT_TRUE(journal.Unfinished("built-in").empty());
}

}  // namespace

// The whole offer as a front end runs it: every entry asked in turn, Yes
// restores, and a board answered No stays out of the selection.
TEST_F(RestoreOffers, TheOfferAsksEachEntryAndRestoresOnlyWhereTheAnswerIsYes) {
  const EepromTestJournal::Entry yes{"built-in", 0, 3, backup, "2026-12-11T03:15:00Z", pid};
  const std::string other = eeprom_backup::Write(dir.string(), EthernetAddress(0x0213d8000400), 0, image, "test");
  const EepromTestJournal::Entry no{"built-in", 0, 4, other, "2026-12-11T03:16:00Z", pid};
  journal.Record(yes);
  journal.Record(no);
  UnfinishedEepromTests offers(dialog, journal, "built-in", journal.Unfinished("built-in"));
  std::vector<DialogMessage> asked;
  offers.Offer([&](const DialogMessage& question) {
    asked.push_back(question);
    return asked.size() == 1;
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], offers.Question(yes));
  EXPECT_EQ(asked[1], offers.Question(no));
  const auto left = journal.Unfinished("built-in");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].slot, 4);
  EXPECT_EQ(dialog.Selection(), (std::vector<bool>{true, false, true}));
}
