#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/eeprom_dialog.h"
#include "app/eeprom_test_journal.h"
#include "app/held_interrupts.h"
#include "production/ethernet_address.h"

class AddressPool;
class PCI_Card;

// EEPROM programming a production line can trust, around the EEPROM dialog's
// OK: addresses that no board may carry are refused, the old image is saved
// before anything is written, a dry run shows what would change, and the
// written image is read back and compared word by word.
namespace eeprom_production {

// One word that differs between two images.
struct WordDifference {
  int word;
  uint16_t first;   // dry run: the old word; verify: the word written
  uint16_t second;  // dry run: the new word; verify: the word read back
  bool operator==(const WordDifference&) const = default;
};

// The words where `a` and `b` differ, in word order.
std::vector<WordDifference> Compare(const EepromWords& a, const EepromWords& b);

// All 64 words through the card's ReadEeprom; a text the card throws goes on.
EepromWords ReadAll(PCI_Card& card);

// Writes all 64 words of a whole image (a backup being put back) and reads
// them back; answers the words that read back wrong. Throws the card's text
// (const char*) when the EEPROM cannot be reached.
std::vector<WordDifference> WriteAndReadBack(PCI_Card& card, const EepromWords& words);

// Multicast (first byte's low bit set, broadcast included) or all zero: an
// address no single board may carry. Null when the address is usable.
const char* UnusableAddressReason(const EthernetAddress& address);

struct Options {
  bool dryRun = false;
  bool verify = true;
  bool force = false;             // program a multicast or zero address anyway
  std::string backupDirectory = ".";
  int64_t now = 0;                // Unix seconds, for the backup's name
  std::string about;              // the backup's header comment
  std::string reservationNote;    // why a pool address is reserved (time, board)
  std::string board;              // the board a pool address is reserved for ("0:3 R83")
  // Where a board being written is recorded with its backup, so that a run
  // killed half-way leaves the next command a note naming the board (null:
  // not recorded), and how the journal names the bench.
  EepromTestJournal* journal = nullptr;
  std::string bench;
};

// Kept for as long as a board's EEPROM is being rewritten: Ctrl-C and
// termination are held back, and the board is recorded in the journal with a
// file that holds a whole image for it (the backup of its old image, or the
// image a restore writes). The record goes once the board is known to hold a
// whole image again (Whole); a board left half-written keeps it, and so does
// one whose run was killed, for the next command to name.
class RewriteRecord {
 public:
  // Throws EepromTestJournal::Error when the record cannot be made.
  RewriteRecord(PCI_Card& card, EepromTestJournal* journal, std::string bench, const std::string& imageFile,
                int64_t now);
  RewriteRecord(const RewriteRecord&) = delete;
  RewriteRecord& operator=(const RewriteRecord&) = delete;
  // The board holds a whole image again. Throws EepromTestJournal::Error.
  void Whole();
  // An entry the board already had (a test or a programming that never
  // finished), kept in place of this one's.
  const std::optional<EepromTestJournal::Entry>& Earlier() const { return earlier_; }

 private:
  HeldInterrupts held_;
  EepromTestJournal* journal_;
  std::string bench_;
  int bus_ = 0;
  int slot_ = 0;
  std::optional<EepromTestJournal::Entry> earlier_;
};

// What the operator is told of a board whose programming (or restore) never
// finished: which board, the file with a whole image for it and the command
// that writes it back, exactly as it can be pasted. `benchOption` is what
// --bench was given (empty for the built-in bench).
std::string UnfinishedProgrammingNote(const EepromTestJournal::Entry& entry, const std::string& benchOption);

// The model as --detect names it: "r51", "r83", empty for any other card.
std::string DetectName(PCI_Card& card);

enum class Outcome {
  Refused,     // bad input: a message, nothing read or written
  DryRun,      // the changes worked out, nothing written
  Failed,      // reading, the backup, writing or the verify failed
  Programmed,  // written, and verified unless verify was off
};

struct Result {
  Outcome outcome = Outcome::Refused;
  // Why it was refused or failed (a dialog message is in the dialog's messages).
  std::string error;
  EthernetAddress address;       // the station address being programmed
  EepromWords before{};          // the EEPROM as it was
  EepromWords image{};           // what is (or would be) written
  std::vector<WordDifference> changes;     // before -> image
  std::string backupPath;
  bool writeStarted = false;     // the board may hold some of the new words
  bool written = false;          // the write sequence ran to its end
  bool verified = false;
  std::vector<WordDifference> mismatches;  // image -> read back
  std::string poolNote;          // what became of a pool address the board did not take
  bool poolUnreachable = false;  // the pool's store was lost after the address was taken
};

// Runs OK of a dialog whose fields are set: validation (the dialog's messages),
// the address check, reading the old image, then unless a dry run: the backup,
// the dialog's write sequence and the read-back.
Result Program(EEPROMDialog& dialog, PCI_Card& card, const Options& options);

// Program with an address reserved from the pool (a dry run only looks at the
// next one). Ctrl-C and termination wait until the run is over and the pool
// knows what became of the address. The reservation is cleared once the board is programmed and
// verified; when nothing reached the board the address is given back at once;
// otherwise it stays reserved, and `poolNote` says how to give it back. A pool
// that cannot be read or reserved from refuses the run; one whose store cannot
// be reached throws AddressPool::Unreachable before anything is written.
Result ProgramFromPool(EEPROMDialog& dialog, PCI_Card& card, AddressPool& pool, const Options& options);

}  // namespace eeprom_production
