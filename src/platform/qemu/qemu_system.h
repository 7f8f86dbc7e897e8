#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pci/pci_system.h"
#include "platform/qemu/qemu_machine.h"

class FirmwareLog;
class GuestRam;
class QemuProcess;
class QtestClient;

// PCI_System on a QEMU PC driven through qtest. Ports are qtest inl/outl, the
// register window is readl/writel (and the 16- and 8-bit forms) at the
// selected function's memory base, the DMA block is a 64 KiB piece of guest
// RAM that the program maps too, and all time is real time.
//
// When QEMU stops answering (it exits, the socket closes, a reply is not "OK")
// the primitive that finds out kills QEMU, records the reason (see
// pci/backend_failure.h) and throws BackendFailure; from then on every
// primitive throws again, except while an exception is already unwinding the
// stack, when reads answer all ones and writes vanish.
class QemuSystem : public PCI_System {
 public:
  explicit QemuSystem(QemuMachineSpec spec);
  ~QemuSystem() override;

  // Starts QEMU, waits until the firmware has finished (it has then assigned
  // every tulip's BARs and switched its decoding on; the wait is bounded by
  // the machine's startSeconds), checks that it did, places the DMA block and
  // runs the bus scan. Throws BackendFailure when QEMU cannot be started or
  // does not come up; otherwise returns the scan's message.
  const char* Open();

  void SelectDevice(int bus, int device) override;
  bool MapWindow(uint32_t offset, uint32_t length) override;
  void UnmapWindow() override;
  void WritePort32(uint16_t port, uint32_t value) override;
  uint32_t ReadPort32(uint16_t port) override;
  void WriteMem32(uint32_t offset, uint32_t value) override;
  uint32_t ReadMem32(uint32_t offset) override;
  void WriteMem16(uint32_t index, uint16_t value) override;
  uint16_t ReadMem16(uint32_t index) override;
  void WriteMem8(uint32_t offset, uint8_t value) override;
  uint8_t ReadMem8(uint32_t offset) override;
  void StartTimeout(int seconds) override;
  bool TimedOut() override;
  void DelayMicroseconds(uint32_t microseconds) override;
  void SleepMilliseconds(uint32_t milliseconds) override;
  int64_t WallClockSeconds() override;
  uint64_t MonotonicMicroseconds() override;
  // Every command starts a QEMU of its own, whose tulips come up with the
  // EEPROM image QEMU gives them.
  bool BoardsKeepTheirEeproms() const override { return false; }

  // QEMU's process id while it runs, else -1.
  pid_t qemuPid() const;
  // True once QEMU has been lost.
  bool lost() const { return lost_; }

  // Stops QEMU as if it had died under the program (for tests of the failure path).
  void KillQemuForTest();

 private:
  void Connect(const std::string& socketName, uint64_t deadlineMicros);
  void WaitForFirmware(uint64_t deadlineMicros);
  // Runs one qtest exchange, turning its failure into the lost state.
  template <typename T, typename Exchange>
  T Guarded(T whenLost, Exchange exchange);
  void Lose(const std::string& reason);
  void ThrowIfLost();

  QemuMachineSpec spec_;
  std::unique_ptr<GuestRam> ram_;
  std::unique_ptr<FirmwareLog> firmwareLog_;
  std::unique_ptr<QemuProcess> process_;
  std::unique_ptr<QtestClient> qtest_;
  bool lost_ = false;
  std::string lostMessage_;
  uint32_t windowPhysical_ = 0;
};
