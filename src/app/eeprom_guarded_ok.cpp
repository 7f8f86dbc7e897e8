/*
 * Runs the EEPROM dialog's OK through eeprom_production::Program, with guards in front of it. An
 * UnknownCard is refused, and the dialog composes the image. A zero or multicast station address
 * needs the operator's yes. The backup options are then filled and Program runs. The outcome
 * becomes log lines and, on failure, one message box. A recorder, when set, gets the attempt as a
 * run of its own.
 */
#include "app/eeprom_guarded_ok.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/eeprom_backup.h"
#include "app/eeprom_dialog.h"
#include "app/programming_record.h"
#include "app/run_recorder.h"
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "cards/unknown_card.h"
#include "pci/pci_system.h"

namespace ep = eeprom_production;

namespace {
std::string BoardText(PCI_Card& card) {
  char text[32];
  // With no system, both bus and device print as 00.
  const int bus = card.system != nullptr ? card.system->selectedBus : 0;
  const int device = card.system != nullptr ? card.system->selectedDevice : 0;
  std::snprintf(text, sizeof text, "Bus=%02d Dev=%02d", bus, device);
  return text;
}
}  // namespace

GuardedEepromOk::GuardedEepromOk(EEPROMDialog& dialog, PCI_Card& card, std::string backupDirectory)
    : dialog_(dialog), card_(card), backupDirectory_(std::move(backupDirectory)) {}

bool GuardedEepromOk::Run() {
  lines_.clear();
  // Reset so that Outcome and LogLines describe only this call.
  result_ = {};
  // Its EEPROM is not read: the "old image" saved would be zeros, not the board's.
  if (dynamic_cast<UnknownCard*>(&card_) != nullptr) {
    dialog_.messages.Show("An Unknown Card is not programmed; nothing was written.", kCaption);
    return false;
  }
  // Program composes the image again from the same edits; this pass gives the address to check and
  // stops on bad input before anything is recorded.
  const std::optional<EepromWords> image = dialog_.ComposeImage();
  if (!image) return false;  // the dialog showed why

  ep::Options options;
  const EthernetAddress address = eeprom_image::GetAddressWords(image->data(), eeprom_image::kStationAddressWord);
  if (const char* reason = ep::UnusableAddressReason(address)) {
    const DialogMessage question{"Ethernet MAC address " + address.Format() + " " + reason +
                                     " and cannot be a board's address.\nProgram it anyway?",
                                 kCaption};
    // A missing confirm callback counts as No; a Yes sets force so that Program does not refuse
    // the same address.
    if (!confirm || !confirm(question)) return false;
    options.force = true;
  }
  options.backupDirectory = backupDirectory_;
  // Read once, so the backup's name and the time in `about` agree.
  options.now = now ? now() : static_cast<int64_t>(std::time(nullptr));
  const std::string board = BoardText(card_);
  options.about = board + " " + card_.Name() + ", read before programming from the EEPROM dialog at " +
                  eeprom_backup::UtcTime(options.now);

  const RecordedCommand recorded(recorder, "EEPROM OK");
  if (recorder && card_.system != nullptr) recorder->BoardStarted(card_.system->selectedBus, card_.system->selectedDevice);
  const auto start = std::chrono::steady_clock::now();
  result_ = ep::Program(dialog_, card_, options);
  if (recorder) {
    // Seconds spent in Program alone, measured with the steady clock.
    RecordProgramming(*recorder, result_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    recorder->BoardFinished();
  }
  if (result_.outcome == ep::Outcome::Programmed) {
    lines_.push_back(board + " EEPROM programmed with " + result_.address.Format() +
                     ": all 64 words read back as written");
    lines_.push_back(board + " EEPROM image before programming: " + result_.backupPath);
    return true;
  }
  std::string text = "EEPROM programming failed: " + result_.error + ".";
  // writeStarted is set only after the backup was written, so backupPath names it here.
  if (result_.writeStarted) text += "\nThe image the board had is in " + result_.backupPath + ".";
  for (const auto& d : result_.mismatches) {
    char line[64];
    // First is the image written and second the word read back, for example "Word 0a: expected
    // 0x1234 read 0x1230".
    std::snprintf(line, sizeof line, "Word %02x: expected 0x%04x read 0x%04x", d.word, d.first, d.second);
    lines_.push_back(board + " " + line);
  }
  lines_.push_back(board + " FAILED EEPROM programming: " + result_.error);
  if (result_.writeStarted) lines_.push_back(board + " EEPROM image before programming: " + result_.backupPath);
  dialog_.messages.Show(text, kCaption);
  return false;
}
