#include "app/eeprom_safeguard.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/eeprom_backup.h"
#include "app/eeprom_production.h"
#include "app/held_interrupts.h"
#include "app/shell_quote.h"
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "files/process_liveness.h"
#include "pci/board_name.h"
#include "pci/pci_system.h"

namespace {

// Ctrl-C and termination while a test has the EEPROM overwritten: noted, and
// acted on once the image is back.
std::optional<HeldInterrupts> held;

void HoldSignals() { held.emplace(); }
void ReleaseSignals() { held.reset(); }

bool HoldsImage(PCI_Card& card, const std::array<uint16_t, 64>& image) {
  for (int w = 0; w < 64; ++w)
    if (card.ReadEeprom(w) != image[static_cast<size_t>(w)]) return false;
  return true;
}

}  // namespace

std::string BenchOptionOf(const std::string& journalBench) { return journalBench == "built-in" ? "" : journalBench; }

std::string RestoreCommand(const EepromTestJournal::Entry& entry, const std::string& benchOption) {
  // The model goes with the command: the test complements words 0 and 1
  // early, and with them the subsystem ID by which detection knows the board,
  // so a board cut short is usually listed as an Unknown Card.
  return "orvdiag " + (benchOption.empty() ? "" : "--bench " + ShellQuoted(benchOption) + " ") +
         (entry.model.empty() ? "" : "--detect " + entry.model + " ") + "eeprom restore --board " +
         BoardName(entry.bus, entry.slot) + " --from " + ShellQuoted(entry.backup);
}

std::string UnfinishedTestNote(const EepromTestJournal::Entry& entry, const std::string& benchOption) {
  if (entry.programming) return eeprom_production::UnfinishedProgrammingNote(entry, benchOption);
  return "board " + BoardName(entry.bus, entry.slot) + ": an EEPROM test started " + entry.started + " (process " +
         std::to_string(entry.pid) + ") did not finish, so the board may not hold its image; the image it had is in " +
         entry.backup + "; put it back with: " + RestoreCommand(entry, benchOption);
}

EepromSafeguard::EepromSafeguard(Place place) : place_(std::move(place)), journal_(place_.stateDirectory) {}

EepromSafeguard::~EepromSafeguard() = default;

const char* EepromSafeguard::Begin(PCI_Card& card, const uint16_t* image) {
  std::copy(image, image + 64, image_.begin());
  // The operator's files carry the time they were written, not the bench's
  // clock (which runs ahead by every sleep a simulated bench skipped).
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const EthernetAddress address = eeprom_image::GetAddressWords(image, eeprom_image::kStationAddressWord);
  entry_ = {place_.bench, card.system->selectedBus, card.system->selectedDevice, "", eeprom_backup::UtcTime(now),
            CurrentProcessId(), eeprom_production::DetectName(card)};
  std::optional<EepromTestJournal::Entry> earlier;
  try {
    EepromWords words{};
    std::copy(image, image + 64, words.begin());
    entry_.backup = eeprom_backup::Write(place_.backupDirectory, address, now, words,
                                         "Board " + BoardName(entry_.bus, entry_.slot) + " " + card.Name() +
                                             ", read before an EEPROM test at " + entry_.started);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(entry_.backup, error);
    if (!error) entry_.backup = absolute.lexically_normal().string();
    earlier = journal_.Record(entry_);
  } catch (const std::exception& e) {
    if (!entry_.backup.empty()) std::remove(entry_.backup.c_str());
    refusal_ = std::string("the EEPROM was not written, as no copy of it could be kept: ") + e.what();
    return refusal_.c_str();
  }
  if (earlier) {
    // What this board holds now may be a test's patterns: only the earlier
    // copy is its image, and only a restore from it clears the entry.
    std::remove(entry_.backup.c_str());
    if (earlier->pid != entry_.pid && ProcessRunning(earlier->pid))
      refusal_ = "the EEPROM was not written: board " + BoardName(entry_.bus, entry_.slot) +
                 " is in an EEPROM test of process " + std::to_string(earlier->pid) + " (started " + earlier->started +
                 ")";
    else
      refusal_ = "the EEPROM was not written: " + UnfinishedTestNote(*earlier, BenchOptionOf(place_.bench));
    return refusal_.c_str();
  }
  recorded_ = true;
  HoldSignals();
  return nullptr;
}

void EepromSafeguard::End(PCI_Card& card) {
  if (!recorded_) return;
  recorded_ = false;
  bool back = false;
  try {
    back = HoldsImage(card, image_);
    if (!back) {
      // The test left other words behind (it stopped half-way): write them again.
      card.EnableEepromWrite(true);
      for (int w = 0; w < 64; ++w) card.WriteEeprom(w, image_[static_cast<size_t>(w)]);
      card.EnableEepromWrite(false);
      back = HoldsImage(card, image_);
    }
  } catch (const char*) {
    back = false;
  }
  if (back) {
    try {
      journal_.Clear(place_.bench, entry_.bus, entry_.slot);
      std::remove(entry_.backup.c_str());
    } catch (const EepromTestJournal::Error& e) {
      if (notify) notify(e.what());
    }
  } else if (notify) {
    notify("board " + BoardName(entry_.bus, entry_.slot) +
           ": the EEPROM does not hold the image it had before the test; the copy is " + entry_.backup +
           "; put it back with: " + RestoreCommand(entry_, BenchOptionOf(place_.bench)));
  }
  ReleaseSignals();
}
