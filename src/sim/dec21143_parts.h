#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// The 21143 parts that were made, by the revision they show in CFRV. The
// later parts added the wake-up LAN and SecureON registers (configuration
// dwords 0x44 to 0x54); on the earlier ones those dwords are reserved.
struct Dec21143Part {
  uint8_t revision;
  const char* name;
  bool wakeUpLan;
};

// The part with this revision, or none when no such part exists.
std::optional<Dec21143Part> FindDec21143Part(uint8_t revision);
// "0x30 (21143-PB/PC) or 0x41 (21143-PD/TD)", for messages.
std::string Dec21143PartList();

}  // namespace sim
