#include "pci/board_name.h"

namespace {
// A number of at most `max`, in decimal digits only (leading zeros allowed).
bool ParseNumber(const std::string& text, int max, int* value) {
  if (text.empty()) return false;
  long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    if (number > max) return false;
  }
  *value = static_cast<int>(number);
  return true;
}
}  // namespace

std::string BoardName(int bus, int slot) { return std::to_string(bus) + ":" + std::to_string(slot); }

bool ParseBoardName(const std::string& text, int* bus, int* slot) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int b = 0;
  int s = 0;
  if (!ParseNumber(text.substr(0, colon), 255, &b) || !ParseNumber(text.substr(colon + 1), 31, &s)) return false;
  *bus = b;
  *slot = s;
  return true;
}
