/*
 * Runs the start-up offer for EEPROM tests an earlier run left unfinished. Offer puts each journal
 * entry's Question to the operator. Restore writes the backed-up image into the board, checks it
 * and drops the entry from the journal. LeaveOutUnrestored then narrows the card-list selection.
 * restored_ runs parallel to entries_, so Offer must call Restore before LeaveOutUnrestored, which
 * reads those flags.
 */
#include "app/unfinished_eeprom_tests.h"

#include <cstdio>
#include <cstdlib>

#include "app/eeprom_backup.h"
#include "app/eeprom_production.h"
#include "app/main_dialog.h"
#include "cards/pci_card.h"
#include "cards/unknown_card.h"
#include "pci/card_detection.h"
#include "pci/pci_system.h"

namespace {
// Names the board by bus and slot, two digits each: bus 3, slot 7 gives "Bus=03 Dev=07".
std::string BoardText(const EepromTestJournal::Entry& entry) {
  char text[32];
  std::snprintf(text, sizeof text, "Bus=%02d Dev=%02d", entry.bus, entry.slot);
  return text;
}
}  // namespace

// restored_ starts with one false flag per entry, in the same order as entries_.
UnfinishedEepromTests::UnfinishedEepromTests(MainDialog& dialog, EepromTestJournal& journal, std::string bench,
                                             std::vector<EepromTestJournal::Entry> entries)
    : dialog_(dialog),
      journal_(journal),
      bench_(std::move(bench)),
      entries_(std::move(entries)),
      restored_(entries_.size(), false) {}

DialogMessage UnfinishedEepromTests::Question(const EepromTestJournal::Entry& entry) const {
  const std::string what = entry.programming ? ": writing its EEPROM, started " + entry.started + ", did not finish"
                                             : ": an EEPROM test started " + entry.started + " did not finish";
  return {BoardText(entry) + what + ", so the board may not hold a whole image.\nA whole image for it is in " +
              entry.backup + ".\n\nWrite that image back now?",
          kCaption};
}

bool UnfinishedEepromTests::Restore(const EepromTestJournal::Entry& entry) {
  const std::string board = BoardText(entry);
  ResultsLog& log = dialog_.Log();
  const auto failed = [&](const std::string& why) {
    log.Append(board + " FAILED restoring the EEPROM image from " + entry.backup + ": " + why);
    return false;
  };
  // The backup is read before any board is selected, so an unreadable copy leaves the board
  // untouched.
  EepromWords words{};
  try {
    words = eeprom_backup::Read(entry.backup);
  } catch (const eeprom_backup::BackupError& e) {
    return failed(std::string(e.what()) + "; nothing written");
  }
  PCI_System& system = dialog_.System();
  {
    // A board cut short is usually no longer recognised (its subsystem ID
    // word was overwritten): it is written as the model it was tested or
    // programmed as, whatever detection the operator chose.
    const int detection = cardDetection;
    // Only the models "r51" and "r83" force a detection value; any other model keeps the
    // operator's choice. Either way the operator's value is put back right after selection.
    if (entry.model == "r51") cardDetection = 1;
    if (entry.model == "r83") cardDetection = 2;
    system.SelectDevice(entry.bus, entry.slot);
    cardDetection = detection;
  }
  PCI_Card* card = system.card;
  if (card == nullptr) return failed("no such board on this bench; nothing written");
  if (dynamic_cast<UnknownCard*>(card) != nullptr)
    return failed("an Unknown Card's EEPROM is not written (choose its type under Startup Parameters); nothing written");
  std::vector<eeprom_production::WordDifference> mismatches;
  try {
    mismatches = eeprom_production::WriteAndReadBack(*card, words);
  } catch (const char* text) {
    return failed(std::string("EEProm error: ") + text);
  }
  // Any word read back wrong fails the restore and leaves the entry on the journal, so the board
  // later stays out of the selection.
  if (!mismatches.empty())
    return failed("verify failed: " + std::to_string(mismatches.size()) + " of 64 words read back wrong");
  // The journal is cleared only after a full read-back match. A failure to clear is logged as a
  // warning, but the board still counts as restored.
  try {
    journal_.Clear(bench_, entry.bus, entry.slot);
  } catch (const EepromTestJournal::Error& e) {
    log.Append(board + " Warning: " + e.what());
  }
  // Every entry for the same bus and slot is marked, so duplicate journal entries for one board
  // need only one restore.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].bus == entry.bus && entries_[i].slot == entry.slot) restored_[i] = true;
  log.Append(board + " EEPROM image restored from " + entry.backup + ": all 64 words read back as written");
  return true;
}

void UnfinishedEepromTests::LeaveOutUnrestored() {
  std::vector<int> keep;
  const auto& rows = dialog_.Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!dialog_.Selection()[r]) continue;
    // Bus and slot come back as text from the card list; atoi gives 0 for text that is not a
    // number.
    const int bus = std::atoi(rows[r][card_list::kBusColumn].c_str());
    const int slot = std::atoi(rows[r][card_list::kSlotColumn].c_str());
    bool damaged = false;
    for (size_t i = 0; i < entries_.size(); ++i)
      damaged |= !restored_[i] && entries_[i].bus == bus && entries_[i].slot == slot;
    // A selected row is kept only when no unrestored entry names its board, so keep holds only
    // rows that were selected before.
    if (!damaged) keep.push_back(static_cast<int>(r));
  }
  dialog_.Click(keep);
}

void UnfinishedEepromTests::Offer(const std::function<bool(const DialogMessage&)>& ask) {
  for (const EepromTestJournal::Entry& entry : entries_)
    if (ask(Question(entry))) Restore(entry);
  LeaveOutUnrestored();
}
