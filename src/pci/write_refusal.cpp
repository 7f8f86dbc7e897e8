#include "pci/write_refusal.h"

#include <cstdint>
#include <cstdio>

#include "pci/board_name.h"
#include "pci/pci_system.h"

namespace {
constexpr uint32_t kDec21143Id = 0x00191011;
}

std::string Non21143Refusal(PCI_System& system, int bus, int device, bool allowAnyFunction) {
  if (allowAnyFunction) return {};
  const uint32_t id = system.ReadConfig32(bus, device, 0x00, 0);
  if (id == kDec21143Id) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "board %s is %04x:%04x, not a DEC 21143 (1011:0019); on real hardware orvdiag writes only to 21143s "
                "(--allow-non-21143 overrides)",
                BoardName(bus, device).c_str(), id & 0xFFFF, id >> 16);
  return text;
}
