#pragma once

#include <string>

// How a board is named to people and in commands to copy: "BUS:SLOT" in
// decimal, exactly what --board reads. Printing slot 16 in hexadecimal
// ("00:10") would name slot 10 to anyone who typed it back.
std::string BoardName(int bus, int slot);

// Reads "BUS:SLOT" (decimal digits, leading zeros allowed, bus 0 to 255, slot
// 0 to 31). False, with nothing written, for anything else.
bool ParseBoardName(const std::string& text, int* bus, int* slot);
