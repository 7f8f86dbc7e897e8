#pragma once
#include <string>

class PCI_System;

// On real hardware the program touches the registers of DEC 21143s
// (1011:0019) only, whatever card detection says: an adapter's EEPROM and PHY
// are reached by bit-banging CSR9, so even its reading commands write, and
// written to another device they can hang the PC, change a display's
// framebuffer or erase that device's own EEPROM or flash. Empty when the
// function at `bus`:`device` is a 21143 or `allowAnyFunction` is set, else
// the refusal naming the function and its IDs.
std::string Non21143Refusal(PCI_System& system, int bus, int device, bool allowAnyFunction);

// A function as people see it on a real PC: as --board reads it, and the
// kernel's address beside it ("board 0:16 (0000:00:10.0)").
std::string HardwareBoardName(int bus, int device);
