#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "pci/mapped_window_system.h"

namespace orvane_linux {

// PCI_System on a real PC running Linux: ports through the processor's port
// instructions (the program takes port access with iopl), the selected
// function's registers through a view that the orvanedrive module maps, the
// module's DMA block, and its busy-wait for delays below a millisecond.
//
// Open loads the module from beside the program (or the kernel's module tree)
// when it is not loaded; the destructor unloads it only if this run loaded
// it. After the scan it names the functions the kernel knows that the scan
// did not reach. (The Windows program's class of the same name is in the global
// namespace; the tests link both.)
class OrvaneDriveInterface : public MappedWindowSystem {
 public:
  // allowAnyFunction: let the commands touch functions that are not a DEC
  // 21143 (they refuse by default on a real PC).
  explicit OrvaneDriveInterface(bool allowAnyFunction = false);
  ~OrvaneDriveInterface() override;

  // Null on success, else the message that ends the program.
  const char* Open();

  void SelectDevice(int bus, int device) override;
  bool MapWindow(uint32_t offset, uint32_t length) override;
  void UnmapWindow() override;
  void WritePort32(uint16_t port, uint32_t value) override;
  uint32_t ReadPort32(uint16_t port) override;
  void DelayMicroseconds(uint32_t microseconds) override;
  void SleepMilliseconds(uint32_t milliseconds) override;
  int64_t WallClockSeconds() override;
  uint64_t MonotonicMicroseconds() override;
  std::string WriteRefusal(int bus, int device) override;

  uint32_t windowLength = 128;

 private:
  const char* Fail(std::string message);
  // Maps `length` bytes at bus address `address` on `bus`; null on failure.
  uint8_t* Map(uint32_t bus, uint64_t address, uint32_t length);
  void Unmap(uint8_t** view);
  bool Stall(uint32_t microseconds);
  // Whether the scan found function 0 of bus:device.
  bool Scanned(int bus, int device) const;

  bool allowAnyFunction_;
  int lastMapError_ = 0;  // errno of the last map request, 0 after a success
  // Functions whose register window the module refused because their page
  // holds another function's registers.
  std::set<std::pair<int, int>> sharedPageFunctions_;
  int deviceHandle_ = -1;
  bool loadedModule_ = false;
  std::string message_;
};

}  // namespace orvane_linux
