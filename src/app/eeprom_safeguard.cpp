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
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "files/process_liveness.h"
#include "pci/pci_system.h"

namespace {

// Ctrl-C and termination while a test has the EEPROM overwritten: noted, and
// acted on once the image is back.
std::optional<HeldInterrupts> held;

void HoldSignals() { held.emplace(); }
void ReleaseSignals() { held.reset(); }

std::string Where(int bus, int slot) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x", static_cast<unsigned>(bus) & 0xFF, static_cast<unsigned>(slot) & 0xFF);
  return text;
}

bool HoldsImage(PCI_Card& card, const std::array<uint16_t, 64>& image) {
  for (int w = 0; w < 64; ++w)
    if (card.ReadEeprom(w) != image[static_cast<size_t>(w)]) return false;
  return true;
}

}  // namespace

std::string UnfinishedTestNote(const EepromTestJournal::Entry& entry, const std::string& benchOption) {
  if (!entry.programmedAs.empty()) return eeprom_production::UnfinishedProgrammingNote(entry, benchOption);
  const std::string where = Where(entry.bus, entry.slot);
  const std::string bench = benchOption.empty() ? "" : "--bench '" + benchOption + "' ";
  return "board " + where + ": an EEPROM test started " + entry.started + " (process " + std::to_string(entry.pid) +
         ") did not finish, so the board may not hold its image; the image it had is in " + entry.backup +
         "; put it back with: orvdiag " + bench + "eeprom restore --board " + where + " --from '" + entry.backup + "'";
}

EepromSafeguard::EepromSafeguard(Place place) : place_(std::move(place)), journal_(place_.stateDirectory) {}

EepromSafeguard::~EepromSafeguard() = default;

const char* EepromSafeguard::Begin(PCI_Card& card, const uint16_t* image) {
  std::copy(image, image + 64, image_.begin());
  bus_ = card.system->selectedBus;
  slot_ = card.system->selectedDevice;
  // The operator's files carry the time they were written, not the bench's
  // clock (which runs ahead by every sleep a simulated bench skipped).
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const EthernetAddress address = eeprom_image::GetAddressWords(image, eeprom_image::kStationAddressWord);
  try {
    EepromWords words{};
    std::copy(image, image + 64, words.begin());
    backupPath_ = eeprom_backup::Write(place_.backupDirectory, address, now, words,
                                       "Board " + Where(bus_, slot_) + " " + card.Name() +
                                           ", read before an EEPROM test at " + eeprom_backup::UtcTime(now));
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(backupPath_, error);
    if (!error) backupPath_ = absolute.lexically_normal().string();
    journal_.Record({place_.bench, bus_, slot_, backupPath_, eeprom_backup::UtcTime(now), CurrentProcessId()});
  } catch (const std::exception& e) {
    if (!backupPath_.empty()) std::remove(backupPath_.c_str());
    backupPath_.clear();
    refusal_ = std::string("the EEPROM was not written, as no copy of it could be kept: ") + e.what();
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
      journal_.Clear(place_.bench, bus_, slot_);
      std::remove(backupPath_.c_str());
    } catch (const EepromTestJournal::Error& e) {
      if (notify) notify(e.what());
    }
  } else if (notify) {
    notify("board " + Where(bus_, slot_) + ": the EEPROM does not hold the image it had before the test; the copy is " +
           backupPath_ + " (orvdiag eeprom restore --board " + Where(bus_, slot_) + " --from FILE writes it back)");
  }
  ReleaseSignals();
}
