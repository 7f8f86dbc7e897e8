#include "sim/firmware.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/pci_function.h"

namespace sim {

namespace {

struct Range {
  uint64_t base;
  uint64_t end;
  std::string owner;  // for messages: "BAR 1 of 00:03.0", "RAM", "the DMA block"
};

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

const Range* Overlap(const std::vector<Range>& taken, uint64_t base, uint64_t end) {
  for (const Range& r : taken)
    if (base < r.end && r.base < end) return &r;
  return nullptr;
}

// Next address from `from` aligned to `align` where [address, address + size)
// stays clear of the taken ranges and below `limit`; 0 if there is none.
uint64_t Place(uint64_t from, uint64_t size, uint64_t align, uint64_t limit,
               const std::vector<Range>& taken) {
  uint64_t address = (from + align - 1) / align * align;
  for (bool moved = true; moved;) {
    moved = false;
    for (const Range& r : taken) {
      if (address < r.end && r.base < address + size) {
        address = (r.end + align - 1) / align * align;
        moved = true;
      }
    }
  }
  return address + size <= limit ? address : 0;
}

}  // namespace

void AssignResources(Machine& machine) {
  std::vector<PciFunction*> order = machine.functions();
  std::stable_sort(order.begin(), order.end(), [](const PciFunction* a, const PciFunction* b) {
    return a->placedAt() < b->placedAt();
  });

  // RAM (the DMA block among it) answers its addresses before any BAR would,
  // so a BAR there would never be reached: refused when given, avoided when placed.
  std::vector<Range> takenIo, takenMem;
  for (const PhysicalMemory::Span& span : machine.memory().spans()) {
    const bool dma = span.base == machine.dmaPhysical() && span.size == machine.dmaSize();
    takenMem.push_back({span.base, span.base + span.size, dma ? "the DMA block" : "RAM at " + Hex(span.base)});
  }
  // Two functions given one address outright would answer for each other.
  for (const PciFunction* fn : order) {
    for (int i = 0; i < fn->barCount(); ++i) {
      const BarSpec& bar = fn->bar(i);
      if (bar.type == BarType::None || !bar.base || *bar.base == 0) continue;
      const bool io = bar.type == BarType::Io;
      std::vector<Range>& taken = io ? takenIo : takenMem;
      const uint64_t base = *bar.base;
      const std::string owner = "BAR " + std::to_string(i) + " of " + fn->placedAt().str();
      if (const Range* other = Overlap(taken, base, base + bar.size))
        throw ResourceError(owner + (io ? " (I/O " : " (memory ") + Hex(base) + ") overlaps " + other->owner, fn->placedAt());
      taken.push_back({base, base + bar.size, owner});
    }
  }

  uint64_t nextIo = kFirmwareIoStart, nextMem = kFirmwareMemStart;
  for (PciFunction* fn : order) {
    for (int i = 0; i < fn->barCount(); ++i) {
      const BarSpec& bar = fn->bar(i);
      if (bar.type == BarType::None || bar.base) continue;
      const bool io = bar.type == BarType::Io;
      const uint64_t align = io ? bar.size : std::max<uint64_t>(bar.size, 0x1000);
      uint64_t& next = io ? nextIo : nextMem;
      const uint64_t address = Place(next, bar.size, align, io ? kFirmwareIoEnd : kFirmwareMemEnd,
                                     io ? takenIo : takenMem);
      if (address == 0) {
        throw ResourceError("no room left for BAR " + std::to_string(i) + " of " +
                                fn->placedAt().str() + (io ? " in I/O space" : " in memory space"),
                            fn->placedAt());
      }
      fn->setBarBase(i, static_cast<uint32_t>(address));
      next = address + (io ? bar.size : align);
    }
  }
}

}  // namespace sim
