#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_message.h"
#include "app/eeprom_test_journal.h"

class MainDialog;

// What the operators' window does at start-up about EEPROM tests an earlier
// run left unfinished: each such board may not hold its image, so it is
// offered to be put back from the copy taken before the test (written, read
// back, and then off the journal), and a board that is not put back is left
// out of the first selection, so that no run starts on it unasked.
class UnfinishedEepromTests {
 public:
  static constexpr const char* kCaption = "EEPROM Test";

  // `bench` names the bench as the journal does.
  UnfinishedEepromTests(MainDialog& dialog, EepromTestJournal& journal, std::string bench,
                        std::vector<EepromTestJournal::Entry> entries);

  const std::vector<EepromTestJournal::Entry>& Entries() const { return entries_; }
  // The question put to the operator about one entry (Yes restores).
  DialogMessage Question(const EepromTestJournal::Entry& entry) const;
  // Writes the entry's copy back into its board and reads it back; the entry
  // leaves the journal once all 64 words read back as written. Tells the
  // results log how it went. True when the board holds its image again.
  bool Restore(const EepromTestJournal::Entry& entry);
  // Takes the boards not restored out of the card-list selection.
  void LeaveOutUnrestored();
  // The whole offer: each entry's question put through `ask` (true: Yes),
  // restoring where it answers Yes, then the rest left out of the selection.
  void Offer(const std::function<bool(const DialogMessage&)>& ask);

 private:
  MainDialog& dialog_;
  EepromTestJournal& journal_;
  std::string bench_;
  std::vector<EepromTestJournal::Entry> entries_;
  std::vector<bool> restored_;
};
