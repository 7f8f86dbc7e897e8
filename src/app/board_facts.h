#pragma once
#include <string>

#include "records/run_record.h"

class PCI_Card;

// What the records keep of a board. Its identity comes from configuration
// space (reading it touches nothing), so it is taken when the board starts:
// model, IDs, chip revision.
void ReadBoardIdentity(PCI_Card& card, records::BoardRecord& board);

// Its state is read over the PHY's management lines and the EEPROM's serial
// lines, so only once the command is done with the board: the PHY's
// identifier and, from the EEPROM, the station address (into addressAfter)
// and whether both checksums hold. An Unknown Card's EEPROM is not read (its
// address stays empty, its checksums unknown), nor is anything that cannot be
// reached.
void ReadBoardState(PCI_Card& card, records::BoardRecord& board);

// Only the station address from the EEPROM ("" when it is not read).
std::string ReadBoardAddress(PCI_Card& card);
