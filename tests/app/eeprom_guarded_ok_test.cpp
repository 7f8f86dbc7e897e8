/*
 * Tests GuardedEepromOk, which wraps the EEPROM dialog's OK with an address check, a backup and a
 * read-back. Run first validates the typed address. A well-formed address that no board may carry
 * asks the confirm callback, and a refusal or "no" leaves the card, the backup directory and the
 * log untouched. Otherwise Run reads the whole old image into a backup file under the given
 * directory, programs, reads all 64 words back, and records log lines and an Outcome holding the
 * backup path, the verified flag and any error.
 */
#include "app/eeprom_guarded_ok.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/dialog_test_card.h"
#include "app/eeprom_backup.h"
#include "cards/adapter_bench.h"

namespace fs = std::filesystem;

namespace {

// The window's OK over a card whose EEPROM holds a recognisable image.
class GuardedEepromOkTest : public ::testing::Test {
 protected:
  // The words 0xA000 + index make the old image easy to tell from the programmed one in the
  // backup.
  void SetUp() override {
    fs::create_directories(dir);
    for (size_t w = 0; w < 64; ++w) card.words[w] = static_cast<uint16_t>(0xA000 + w);
    dialog.Initialise();
    dialog.monthText = "12";
    dialog.dayText = "31";
    dialog.yearText = "2002";
    // A fixed clock keeps backup file names the same on every run.
    ok.now = [] { return int64_t{1796958900}; };  // 2026-12-11T03:15:00Z
    // Each question is recorded, and the answer is whatever the test last set, "no" by default.
    ok.confirm = [this](const DialogMessage& question) {
      questions.push_back(question);
      return answer;
    };
    // Clears the reads made by Initialise so that card.calls starts with Run.
    card.calls.clear();
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t Files() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
  }

  const fs::path dir = fs::temp_directory_path() / ("orv-guarded-ok-" + std::to_string(getpid()));
  DialogTestCard card;
  EEPROMDialog dialog{card};
  GuardedEepromOk ok{dialog, card, dir.string()};
  std::vector<DialogMessage> questions;
  bool answer = false;
};

TEST_F(GuardedEepromOkTest, ProgramsAfterABackupAndReadsTheImageBack) {
  const EepromWords old = card.words;
  dialog.ethernetAddressText = "00:11:22:33:44:55";
  ASSERT_TRUE(ok.Run()) << ok.Outcome().error;
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(dialog.messages.List().empty());
  EXPECT_TRUE(ok.Outcome().verified);
  EXPECT_EQ(eeprom_backup::Read(ok.Outcome().backupPath), old);
  EXPECT_EQ(card.words[42], 0x0011);
  // Old image read, then the writes, then the read-back.
  EXPECT_EQ(card.calls[64], "e1");
  // The 64 reads for the backup come first, so the write enable is call 64, and the read-back ends
  // with the last word.
  EXPECT_EQ(card.calls.back(), "r63");
  ASSERT_EQ(ok.LogLines().size(), 2u);
  EXPECT_EQ(ok.LogLines()[0], "Bus=00 Dev=00 EEPROM programmed with 00:11:22:33:44:55: all 64 words read back as written");
  EXPECT_EQ(ok.LogLines()[1], "Bus=00 Dev=00 EEPROM image before programming: " + ok.Outcome().backupPath);
}

// The first address is malformed and is refused without a question. The others parse but are
// broadcast, all-zero or multicast, so they ask for confirmation, and the question quotes the
// address.
TEST_F(GuardedEepromOkTest, BadAndUnusableAddressesWriteNothingUnlessConfirmed) {
  struct Case {
    const char* mac;
    bool asks;  // a usable address shape that no board may carry
  };
  const Case cases[] = {{"00:11:22:33:44:99zz", false}, {"ff:ff:ff:ff:ff:ff", true}, {"00:00:00:00:00:00", true},
                        {"01:00:5e:00:00:01", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    questions.clear();
    dialog.ethernetAddressText = c.mac;
    EXPECT_FALSE(ok.Run());
    EXPECT_EQ(questions.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_NE(questions[0].text.find(c.mac), std::string::npos) << questions[0].text;
    }
    EXPECT_TRUE(card.WritesAndEnables().empty());
    EXPECT_EQ(Files(), 0u) << "no backup either";
    EXPECT_TRUE(ok.LogLines().empty());
  }
  // Yes programs it, with the same backup and read-back.
  answer = true;
  dialog.ethernetAddressText = "ff:ff:ff:ff:ff:ff";
  EXPECT_TRUE(ok.Run());
  EXPECT_TRUE(ok.Outcome().verified);
  EXPECT_EQ(card.words[42], 0xFFFF);
  EXPECT_EQ(Files(), 1u);
}

TEST_F(GuardedEepromOkTest, AWordThatReadsBackWrongKeepsTheDialogOpenAndNamesTheBackup) {
  // Word 43 reads back with bit 0x0100 flipped, so 0x2233 comes back as 0x2333.
  card.badWord = 43;
  card.badBits = 0x0100;
  dialog.ethernetAddressText = "00:11:22:33:44:55";
  EXPECT_FALSE(ok.Run());
  ASSERT_EQ(dialog.messages.List().size(), 1u);
  const DialogMessage& shown = dialog.messages.List()[0];
  EXPECT_EQ(shown.caption, "EEPROM Programming");
  EXPECT_NE(shown.text.find("verify failed"), std::string::npos) << shown.text;
  // The failure message names the backup, which holds the image from before programming.
  EXPECT_NE(shown.text.find(ok.Outcome().backupPath), std::string::npos) << shown.text;
  const std::vector<std::string>& lines = ok.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Bus=00 Dev=00 Word 2b: expected 0x2233 read 0x2333"), lines.end());
}

}  // namespace

namespace {

// An unknown card is refused before its image is read, so no backup is made and the EEPROM is left
// as it was.
TEST(GuardedEepromOk, AnUnknownCardIsNotProgrammed) {
  AdapterBench bench({}, kDetectUnknown);
  bench.system().SelectDevice(0, 3);
  PCI_Card& card = *bench.system().card;
  const EepromWords before = eeprom_production::ReadAll(card);
  EEPROMDialog dialog(card);
  dialog.ethernetAddressText = "00:11:22:33:44:55";
  const fs::path dir = fs::temp_directory_path() / ("orv-guarded-unknown-" + std::to_string(getpid()));
  fs::create_directories(dir);
  GuardedEepromOk ok(dialog, card, dir.string());
  EXPECT_FALSE(ok.Run());
  EXPECT_EQ(dialog.messages.List(),
            (std::vector<DialogMessage>{{"An Unknown Card is not programmed; nothing was written.", "EEPROM Programming"}}));
  EXPECT_TRUE(fs::is_empty(dir)) << "no backup of an image that was never read";
  // Selecting the device again gives a fresh card object, so the comparison reads the EEPROM
  // itself rather than the object Run used.
  bench.Select(0, 3);
  EXPECT_EQ(eeprom_production::ReadAll(*bench.system().card), before);
  fs::remove_all(dir);
}

}  // namespace
