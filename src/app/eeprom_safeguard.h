#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/eeprom_test_journal.h"
#include "cards/eeprom_write_guard.h"

// What the program does around a test that writes patterns into a board's
// EEPROM: before the first write, the image is saved as `eeprom program`
// saves it (a backup file in the backup directory) and the run is recorded in
// the journal; Ctrl-C and termination are held back while the test runs; when
// it ends the image is checked (and written again if it is not back), the
// record and the backup go, and a held-back signal then takes effect. A test
// that never ends leaves the backup and the record for the next command. A
// board that already has a record is not written until a restore clears it:
// its EEPROM may hold an earlier test's patterns, and the earlier copy must
// stay the one to restore from.
// What --bench takes for a bench as the journal names it.
std::string BenchOptionOf(const std::string& journalBench);

// The command that writes the entry's backup back into its board, ready to
// copy: with --detect when the model is known, as a board whose test was cut
// short is often no longer recognised. `benchOption` is what --bench was
// given (empty for the built-in bench).
std::string RestoreCommand(const EepromTestJournal::Entry& entry, const std::string& benchOption);

// What the operator is told of a test in the journal that never finished:
// where the board's image is and the command that puts it back.
std::string UnfinishedTestNote(const EepromTestJournal::Entry& entry, const std::string& benchOption);

class EepromSafeguard : public EepromWriteGuard {
 public:
  struct Place {
    std::string backupDirectory = ".";
    std::string bench;           // how the journal names the bench
    std::string stateDirectory;  // the journal's place; empty: no journal
  };

  explicit EepromSafeguard(Place place);
  ~EepromSafeguard() override;

  const char* Begin(PCI_Card& card, const uint16_t* image) override;
  void End(PCI_Card& card) override;

  EepromTestJournal& Journal() { return journal_; }
  // Told when a board does not hold its image after a test.
  std::function<void(const std::string&)> notify;

 private:
  Place place_;
  EepromTestJournal journal_;
  std::array<uint16_t, 64> image_{};
  EepromTestJournal::Entry entry_;  // the running test's, with its backup
  bool recorded_ = false;
  std::string refusal_;
};
