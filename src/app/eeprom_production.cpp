/*
 * Programs a board's EEPROM with safeguards, and draws addresses from a pool. Program composes the
 * image through the dialog and checks the address. It then reads the old image, writes a backup
 * and journals the rewrite before writing through the dialog. After that it optionally verifies by
 * reading back, and marks the journal entry whole. Each failing step leaves its reason in
 * Result.error, with flags telling how far it got. ProgramFromPool gets an address, puts it in the
 * dialog's address edit and runs Program. It then marks the address used, gives it back, or leaves
 * it reserved, depending on how far the write got.
 */
#include "app/eeprom_production.h"

#include <cstdio>
#include <filesystem>

#include "app/address_pool.h"
#include "app/eeprom_backup.h"
#include "app/eeprom_safeguard.h"
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "files/process_liveness.h"
#include "pci/board_name.h"
#include "pci/pci_system.h"

namespace eeprom_production {

namespace {

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If absolute fails, the path is kept as given.
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string DetectName(PCI_Card& card) {
  const std::string name = card.Name();
  if (name == "R51") return "r51";
  if (name == "R83") return "r83";
  // Any other card name gives an empty string.
  return {};
}

RewriteRecord::RewriteRecord(PCI_Card& card, EepromTestJournal* journal, std::string bench, const std::string& imageFile,
                             int64_t now)
    : journal_(journal), bench_(std::move(bench)) {
  // Without a journal, nothing is recorded and Whole does nothing.
  if (!journal_) return;
  bus_ = card.system->selectedBus;
  slot_ = card.system->selectedDevice;
  // Whatever Record answers is kept in earlier_.
  earlier_ = journal_->Record({bench_, bus_, slot_, AbsolutePath(imageFile), eeprom_backup::UtcTime(now),
                               CurrentProcessId(), DetectName(card), true});
}

void RewriteRecord::Whole() {
  // Clears this bench and slot's programming entry; Program calls it only after the image is on
  // the board, and verified when asked.
  if (journal_) journal_->ClearProgramming(bench_, bus_, slot_);
}

std::string UnfinishedProgrammingNote(const EepromTestJournal::Entry& entry, const std::string& benchOption) {
  return "board " + BoardName(entry.bus, entry.slot) + ": writing its EEPROM, started " + entry.started + " (process " +
         std::to_string(entry.pid) +
         "), did not finish, so the board may hold part of one image and part of another; a whole image for it is in " +
         entry.backup + "; write it back with: " + RestoreCommand(entry, benchOption);
}

// Each entry holds the word number, a's word and b's word, in that order, so the argument order
// decides which is "expected".
std::vector<WordDifference> Compare(const EepromWords& a, const EepromWords& b) {
  std::vector<WordDifference> out;
  for (size_t w = 0; w < a.size(); ++w)
    if (a[w] != b[w]) out.push_back({static_cast<int>(w), a[w], b[w]});
  return out;
}

// Lets through whatever ReadEeprom throws; Program catches it as const char*.
EepromWords ReadAll(PCI_Card& card) {
  EepromWords words{};
  for (size_t w = 0; w < words.size(); ++w) words[w] = card.ReadEeprom(static_cast<int>(w));
  return words;
}

std::vector<WordDifference> WriteAndReadBack(PCI_Card& card, const EepromWords& words) {
  card.EnableEepromWrite(true);
  for (size_t w = 0; w < words.size(); ++w) card.WriteEeprom(static_cast<int>(w), words[w]);
  card.EnableEepromWrite(false);
  // The words that differ between those written and those read; an empty list means every word
  // read back as written.
  return Compare(words, ReadAll(card));
}

const char* UnusableAddressReason(const EthernetAddress& address) {
  if (address.GetValue() == 0) return "is all zero";
  // The lowest bit of the first byte marks a group address; for example 01:00:5e:00:00:01 is
  // refused.
  if (address.GetByte(0) & 1) return "is a multicast address";
  return nullptr;
}

Result Program(EEPROMDialog& dialog, PCI_Card& card, const Options& options) {
  Result result;
  const std::optional<EepromWords> image = dialog.ComposeImage();
  if (!image) {
    const auto& shown = dialog.messages.List();
    // The last message the dialog showed is the reason, and the outcome is left as Result starts
    // it unless the card itself failed.
    result.error = shown.empty() ? "refused" : shown.back().text;
    // A text the card threw is a failure of the board, not of the input.
    if (!shown.empty() && shown.back().caption == "EEProm error") result.outcome = Outcome::Failed;
    return result;
  }
  result.image = *image;
  result.address = eeprom_image::GetAddressWords(image->data(), eeprom_image::kStationAddressWord);
  // With force set, the address is programmed anyway.
  if (const char* reason = UnusableAddressReason(result.address); reason && !options.force) {
    result.error = "Ethernet MAC address " + result.address.Format() + " " + reason +
                   " and cannot be a board's address (--force programs it anyway).";
    return result;
  }

  // From here on, every early return is a failure.
  result.outcome = Outcome::Failed;
  try {
    result.before = ReadAll(card);
  } catch (const char* text) {
    result.error = std::string("cannot read the EEPROM: ") + text;
    return result;
  }
  // Worked out even for a dry run, which reports what would change without writing.
  result.changes = Compare(result.before, result.image);
  if (options.dryRun) {
    result.outcome = Outcome::DryRun;
    return result;
  }

  try {
    // The old image is on disk before anything is written.
    result.backupPath = eeprom_backup::Write(options.backupDirectory, result.address, options.now, result.before,
                                             options.about);
  } catch (const eeprom_backup::BackupError& e) {
    result.error = std::string(e.what()) + "; nothing written";
    return result;
  }

  std::optional<RewriteRecord> record;
  try {
    // The rewrite is journalled before the first write; if it cannot be, the board is left
    // untouched.
    record.emplace(card, options.journal, options.bench, result.backupPath, options.now);
  } catch (const EepromTestJournal::Error& e) {
    result.error = std::string("the EEPROM was not written, as the write could not be recorded: ") + e.what();
    return result;
  }
  // A board whose earlier test or programming never finished holds no whole
  // image: building a new one from it would spread the damage, and the
  // earlier entry's file must stay the one to restore from.
  if (const auto& earlier = record->Earlier()) {
    // The backup just made is deleted and its path cleared; writeStarted stays false.
    std::remove(result.backupPath.c_str());
    result.backupPath.clear();
    result.error = "the EEPROM was not written: " + UnfinishedTestNote(*earlier, BenchOptionOf(earlier->bench));
    return result;
  }
  // Set before the first write, so that callers treat the board as possibly changed from here on.
  result.writeStarted = true;
  if (!dialog.WriteImage(result.image)) {
    // WriteImage shows a message before it answers false, so the last message is its reason.
    result.error = "programming failed: " + dialog.messages.List().back().text;
    return result;
  }
  result.written = true;

  // Without verify, verified stays false even when the outcome becomes Programmed; ProgramFromPool
  // then does not mark the address used.
  if (options.verify) {
    EepromWords readBack{};
    try {
      readBack = ReadAll(card);
    } catch (const char* text) {
      result.error = std::string("cannot read the EEPROM back: ") + text;
      return result;
    }
    result.mismatches = Compare(result.image, readBack);
    if (!result.mismatches.empty()) {
      result.error = "verify failed: " + std::to_string(result.mismatches.size()) + " of 64 words read back wrong";
      return result;
    }
    result.verified = true;
  }
  try {
    // Only a board that got the whole image, read back when asked, clears its journal entry.
    record->Whole();
  } catch (const EepromTestJournal::Error& e) {
    result.error = std::string("programmed, but ") + e.what();
    return result;
  }
  result.outcome = Outcome::Programmed;
  return result;
}

Result ProgramFromPool(EEPROMDialog& dialog, PCI_Card& card, AddressPool& pool, const Options& options) {
  const HeldInterrupts held;
  Result result;
  EthernetAddress address;
  try {
    // A dry run only looks: it takes nothing from the pool.
    address = options.dryRun ? pool.Peek() : pool.Take({options.board, options.reservationNote});
  } catch (const AddressPool::Unreachable&) {
    throw;  // nothing taken, nothing written: the caller ends the run
  } catch (const AddressPool::Error& e) {
    result.error = e.what();
    return result;
  }
  // The address goes into the edit as text, so that ComposeImage reads it exactly as if it had
  // been typed.
  dialog.ethernetAddressText = address.Format();
  result = Program(dialog, card, options);
  // A dry run only peeked, so there is nothing to give back or mark.
  if (options.dryRun) return result;
  if (result.outcome == Outcome::Programmed && result.verified) {
    try {
      pool.MarkUsed(address);
    } catch (const AddressPool::Error& e) {
      // The board already carries the address, so it is reported as failed but left reserved
      // rather than given back.
      result.outcome = Outcome::Failed;
      result.poolUnreachable = dynamic_cast<const AddressPool::Unreachable*>(&e) != nullptr;
      result.error = std::string(e.what()) + ": the board holds " + address.Format() +
                     ", which stays reserved in the pool";
    }
    return result;
  }
  if (!result.writeStarted) {
    // Nothing reached the board: the address goes back, and the report says so.
    try {
      pool.Return(address, options.reservationNote + ", nothing written");
      // The note is set only once the address was actually returned.
      result.poolNote = pool.Label() + ": " + address.Format() + " given back (nothing was written)";
    } catch (const AddressPool::Error& e) {
      result.poolUnreachable = dynamic_cast<const AddressPool::Unreachable*>(&e) != nullptr;
      result.poolNote = std::string(e.what()) + "; " + address.Format() + " stays reserved; give it back with " +
                        pool.GiveBackCommand(address);
    }
    return result;
  }
  // The write started but was not both programmed and verified, so the board may carry the
  // address; it stays reserved, and the note says how to give it back.
  result.poolNote = pool.Label() + ": " + address.Format() +
                    " stays reserved; once the board is known not to carry it, give it back with " +
                    pool.GiveBackCommand(address);
  return result;
}

}  // namespace eeprom_production
