#pragma once
#include <string>

class PCI_System;

// On real hardware the writing commands touch only DEC 21143s (1011:0019),
// whatever card detection says: an adapter's tests written to another device
// can hang the PC or erase that device's own EEPROM or flash. Empty when the
// function at `bus`:`device` is a 21143 or `allowAnyFunction` is set, else
// the refusal naming the function and its IDs.
std::string Non21143Refusal(PCI_System& system, int bus, int device, bool allowAnyFunction);
