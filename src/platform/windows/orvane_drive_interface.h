#pragma once
#include <cstdint>
#include <string>

#include "orvanedrive_ioctl.h"
#include "pci/mapped_window_system.h"
#include "platform/windows/windows_api.h"

// The PCI_System of the Windows program: loads OrvaneDrive (installing and
// starting its service from the file beside the program when the device is
// not there), opens its device, which grants this process every I/O port,
// borrows its DMA block and runs the bus scan. Ports are direct instructions,
// register windows are views the driver maps into this process, short delays
// are the driver's busy-waits. Only a 32-bit process on 32-bit x86 Windows
// can be given the ports; any other is refused before anything is installed.
class OrvaneDriveInterface : public MappedWindowSystem {
 public:
  // allowAnyFunction: let the writing commands touch functions that are not
  // DEC 21143s (--allow-non-21143).
  explicit OrvaneDriveInterface(bool allowAnyFunction = false);
  ~OrvaneDriveInterface() override;

  // Null on success, else the reason; the text stays valid until Open runs again.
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
  SC_HANDLE scmHandle = nullptr;
  SC_HANDLE serviceHandle = nullptr;
  HANDLE deviceHandle = INVALID_HANDLE_VALUE;
  DmaBlockInfo dmaInfo{};

 private:
  const char* InstallAndStart();
  const char* Failure(const char* format, unsigned long value);
  const char* Failure(const char* format, const std::string& text);
  // Maps a range of bus memory on the selected bus; null when the driver refuses.
  uint8_t* MapBusMemory(uint32_t address, uint32_t length);
  void UnmapView(uint8_t* view);

  // True when this run created the service or started the driver: only then
  // does it stop and delete the service at exit. A driver that another run
  // (or a second instance's failed start) found running is left alone.
  bool ownsService_ = false;
  bool allowAnyFunction_;
  std::string message_;
};
