/*
 * Implements the PCI_System operations on a sim::Machine that it owns. Port and memory accesses
 * become the machine's bus cycles, and delays and clocks go to the machine's clock. SelectDevice
 * derives the register window from the selected function's memory base. Until that window exists,
 * memory writes do nothing and reads return 0. MapWindow only records the auxiliary range, so
 * callers can read it back.
 */
#include "platform/sim/sim_system.h"

#include <utility>

#include "pci/backend_failure.h"
#include "sim/adapter_board.h"

SimSystem::SimSystem(std::unique_ptr<sim::Machine> machine) : machine_(std::move(machine)) {
  // A board whose EEPROM file cannot be saved has lost what the program
  // wrote: the command must not end as if it were kept.
  for (sim::PciFunction* function : machine_->functions())
    if (auto* board = dynamic_cast<sim::AdapterBoard*>(function))
      board->onEepromFileError([](const std::string& reason) {
        RecordBackendFailure("the simulated EEPROM was not kept: " + reason);
      });
}

SimSystem::~SimSystem() = default;

const char* SimSystem::Open() {
  dmaVirtual = machine_->dmaVirtual();
  dmaPhysical = static_cast<uint32_t>(machine_->dmaPhysical());  // the block lies below 4 GiB
  dmaSize = machine_->dmaSize();
  return ScanBuses();
}

void SimSystem::SelectDevice(int bus, int device) {
  PCI_System::SelectDevice(bus, device);
  // The register window follows the memory base; a function without one has no window.
  windowMapped_ = memBase != 0;
  // The low four bits of a memory BAR are flags, not address bits: a memBase of 0xFEBF0008 gives a
  // window at 0xFEBF0000.
  windowPhysical_ = windowMapped_ ? (memBase & 0xFFFFFFF0u) : 0;
}

bool SimSystem::MapWindow(uint32_t offset, uint32_t length) {
  UnmapWindow();
  auxMapped_ = true;
  // windowBase is inherited from PCI_System; the range is only recorded, never mapped, so this
  // always returns true.
  auxPhysical_ = windowBase + offset;
  auxLength_ = length;
  return true;
}

void SimSystem::UnmapWindow() {
  auxMapped_ = false;
  auxPhysical_ = 0;
  auxLength_ = 0;
}

void SimSystem::WritePort32(uint16_t port, uint32_t value) { machine_->out32(port, value); }

uint32_t SimSystem::ReadPort32(uint16_t port) { return machine_->in32(port); }

void SimSystem::WriteMem32(uint32_t offset, uint32_t value) {
  // offset & 0xFFF keeps the byte offset below 4 KiB: an offset of 0x1004 reaches base + 0x4.
  if (windowMapped_) machine_->memWrite(uint64_t{windowPhysical_} + (offset & 0xFFF), value, 4);
}

uint32_t SimSystem::ReadMem32(uint32_t offset) {
  return windowMapped_ ? machine_->memRead(uint64_t{windowPhysical_} + (offset & 0xFFF), 4) : 0;
}

void SimSystem::WriteMem16(uint32_t index, uint16_t value) {
  // index counts 16-bit units: it is masked to 12 bits and then doubled, so index 3 reaches base +
  // 6.
  if (windowMapped_) machine_->memWrite(uint64_t{windowPhysical_} + 2 * (index & 0xFFF), value, 2);
}

uint16_t SimSystem::ReadMem16(uint32_t index) {
  if (!windowMapped_) return 0;
  return static_cast<uint16_t>(machine_->memRead(uint64_t{windowPhysical_} + 2 * (index & 0xFFF), 2));
}

void SimSystem::WriteMem8(uint32_t offset, uint8_t value) {
  if (windowMapped_) machine_->memWrite(uint64_t{windowPhysical_} + (offset & 0xFFF), value, 1);
}

uint8_t SimSystem::ReadMem8(uint32_t offset) {
  if (!windowMapped_) return 0;
  return static_cast<uint8_t>(machine_->memRead(uint64_t{windowPhysical_} + (offset & 0xFFF), 1));
}

// The extra second means a timeout started late within a wall-clock second still lasts at least
// the full number of seconds.
void SimSystem::StartTimeout(int seconds) { deadline = WallClockSeconds() + seconds + 1; }

bool SimSystem::TimedOut() { return WallClockSeconds() >= deadline; }

void SimSystem::DelayMicroseconds(uint32_t microseconds) {
  // Below 1000 us a busy-wait of exactly that long, else a sleep of whole
  // milliseconds rounded up.
  if (microseconds < 1000) {
    machine_->wait(microseconds);
  } else {
    // Rounds up to whole milliseconds: 1500 us waits 2000 us.
    machine_->wait((uint64_t{microseconds} + 999) / 1000 * 1000);
  }
}

void SimSystem::SleepMilliseconds(uint32_t milliseconds) { machine_->wait(uint64_t{milliseconds} * 1000); }

int64_t SimSystem::WallClockSeconds() { return machine_->clock().wallSeconds(); }

uint64_t SimSystem::MonotonicMicroseconds() { return machine_->clock().monotonicMicros(); }
