#include "pci/write_refusal.h"

#include <cstdint>
#include <cstdio>

#include "pci/board_name.h"
#include "pci/pci_system.h"

namespace {
constexpr uint32_t kDec21143Id = 0x00191011;
}

std::string HardwareBoardName(int bus, int device) {
  char address[24];
  std::snprintf(address, sizeof address, "0000:%02x:%02x.0", bus & 0xFF, device & 0x1F);
  return "board " + BoardName(bus & 0xFF, device & 0x1F) + " (" + address + ")";
}

std::string Non21143Refusal(PCI_System& system, int bus, int device, bool allowAnyFunction) {
  if (allowAnyFunction) return {};
  const uint32_t id = system.ReadConfig32(bus, device, 0x00, 0);
  if (id == kDec21143Id) return {};
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", id & 0xFFFF, id >> 16);
  return HardwareBoardName(bus, device) + " is " + ids +
         ", not a DEC 21143 (1011:0019); on real hardware orvdiag touches only 21143s (--allow-non-21143 overrides)";
}
