#pragma once
#include <cstdint>

#include "pci/pci_system.h"

// A PCI_System whose register window is a view mapped into this process (a
// kernel driver maps it at each selection): window accesses are plain loads
// and stores through `regWindow`, and deadlines come from the backend's wall
// clock. The real-hardware backends share this.
class MappedWindowSystem : public PCI_System {
 public:
  void WriteMem32(uint32_t offset, uint32_t value) override;
  uint32_t ReadMem32(uint32_t offset) override;
  void WriteMem16(uint32_t index, uint16_t value) override;
  uint16_t ReadMem16(uint32_t index) override;
  void WriteMem8(uint32_t offset, uint8_t value) override;
  uint8_t ReadMem8(uint32_t offset) override;
  void StartTimeout(int seconds) override;
  bool TimedOut() override;
};
