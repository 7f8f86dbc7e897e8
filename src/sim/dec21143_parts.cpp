#include "sim/dec21143_parts.h"

#include <cstdio>

namespace sim {

namespace {

constexpr Dec21143Part kParts[] = {
    {0x30, "21143-PB/PC", false},
    {0x41, "21143-PD/TD", true},
};

}  // namespace

std::optional<Dec21143Part> FindDec21143Part(uint8_t revision) {
  for (const Dec21143Part& p : kParts) {
    if (p.revision == revision) return p;
  }
  return std::nullopt;
}

std::string Dec21143PartList() {
  std::string out;
  for (const Dec21143Part& p : kParts) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%02x (%s)", p.revision, p.name);
    if (!out.empty()) out += " or ";
    out += text;
  }
  return out;
}

}  // namespace sim
