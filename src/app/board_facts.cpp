/*
 * Fills a board's record from its card: identity from the card's ID getters, then the PHY
 * identifier and, except for an Unknown Card, the EEPROM's station address and checksum state. A
 * read that throws a C string is dropped, and the fields it would have set stay as they were.
 */
#include "app/board_facts.h"

#include <cstdio>

#include "app/eeprom_production.h"
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "cards/unknown_card.h"

namespace ei = eeprom_image;

namespace {
// Any card that is not an UnknownCard counts as having an EEPROM to read.
bool ReadsItsEeprom(PCI_Card& card) { return dynamic_cast<UnknownCard*>(&card) == nullptr; }
}  // namespace

std::string ReadBoardAddress(PCI_Card& card) {
  if (!ReadsItsEeprom(card)) return {};
  try {
    uint16_t image[ei::kWordCount] = {};
    // Only the three station-address words are read. The rest of the image stays zero, which is
    // enough for GetAddressWords.
    for (int i = 0; i < 3; ++i) image[ei::kStationAddressWord + i] = card.ReadEeprom(ei::kStationAddressWord + i);
    return ei::GetAddressWords(image, ei::kStationAddressWord).Format();
  } catch (const char*) {
    return {};
  }
}

void ReadBoardIdentity(PCI_Card& card, records::BoardRecord& board) {
  board.model = card.Name();
  board.vendorId = card.VendorId();
  board.deviceId = card.DeviceId();
  board.subsystemVendorId = card.SubsystemVendorId();
  board.subsystemId = card.SubsystemId();
  board.revision = card.RevisionId();
}

void ReadBoardState(PCI_Card& card, records::BoardRecord& board) {
  try {
    // An ID of 0 or 0xffffffff leaves phyId unset.
    if (const uint32_t phy = card.PhyId(); phy != 0 && phy != 0xffffffffu) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(phy));
      board.phyId = text;
    }
  } catch (const char*) {
  }
  if (!ReadsItsEeprom(card)) return;
  try {
    const EepromWords words = eeprom_production::ReadAll(card);
    board.addressAfter = ei::GetAddressWords(words.data(), ei::kStationAddressWord).Format();
    const ei::Checksums sums = ei::VerifyChecksums(words.data());
    // The checksums count as good only when both the ID CRC and the image CRC match.
    board.checksumsGood = sums.IdCrcMatches() && sums.ImageCrcMatches();
  } catch (const char*) {
  }
}
