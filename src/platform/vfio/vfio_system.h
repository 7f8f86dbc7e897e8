#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pci/pci_system.h"
#include "platform/vfio/sysfs_pci.h"

class VfioDevice;

// PCI_System on a real PC through the kernel's own vfio-pci (--bench vfio):
// no module of ours, no root once a board is bound, and the board's DMA
// fenced by the IOMMU to the one block the program maps.
//
// The scan reads every function's header from sysfs; configuration cycles
// the program sends through ports 0xCF8/0xCFC are answered from there, and
// for a board the program has opened through its VFIO config region, which
// the kernel mediates. A board is opened when a command first touches it
// (WriteRefusal) or when it is selected, if it is a 21143 bound to vfio-pci:
// its IOMMU group joins the one container, whose IOMMU maps the 64 KiB DMA
// block at an IOVA below 4 GiB; that IOVA is the address the chip is given.
// Its CSRs are read through the mapped memory BAR (or pread/pwrite when the
// kernel cannot map it), its I/O BAR through its region.
//
// At open a board gets the chip's software reset (the 21143 has no function
// reset) and its command register is noted; at the end the chip is reset
// again, so that it stops using the DMA block before the block goes, and
// the command register (bus mastering with it) is put back.
// Where the kernel's files are; tests pass trees of their own.
struct VfioPaths {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
};

class VfioSystem : public PCI_System {
 public:
  explicit VfioSystem(bool allowAnyFunction = false, VfioPaths paths = VfioPaths());
  ~VfioSystem() override;

  // Null on success, else the message that ends the program.
  const char* Open();
  // Opens function 0 of bus:device for the program unless it is open; ""
  // on success, else one line that says what to do.
  std::string OpenFunction(int bus, int device);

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
  // A function that is not a 21143: refused as on --bench hw. A 21143 that
  // cannot be opened (not bound to vfio-pci, its group busy or not usable,
  // no permission, the memory-lock limit): throws BackendFailure with the
  // message, as the PC, not the command, is what stands in the way.
  std::string WriteRefusal(int bus, int device) override;

  // Whether the selected board's CSRs are reached through a mapping.
  bool SelectedMemoryMapped() const;
  uint64_t dmaIova() const { return iova_; }

 private:
  using Slot = std::pair<int, int>;
  const char* Fail(std::string message);
  const sysfs_pci::Function* Find(int bus, int device, int function) const;
  uint32_t ConfigRead(uint32_t address);
  void ConfigWrite(uint32_t address, uint32_t value);
  std::string AttachGroup(int group, const std::string& board, const std::string& address, int bus, int device);
  std::string MapDmaBlock();
  std::vector<std::string> OtherMembers(int group, const std::string& address, std::vector<std::string>* drivers) const;
  void SoftwareReset(VfioDevice& device);
  void AddUnlistedWarnings();

  bool allowAnyFunction_;
  VfioPaths paths_;
  std::string message_;
  std::vector<sysfs_pci::Function> functions_;
  uint32_t configAddress_ = 0;
  int container_ = -1;
  bool iommuSet_ = false;
  std::map<int, int> groups_;  // group number -> its file
  std::map<Slot, std::unique_ptr<VfioDevice>> devices_;
  std::map<Slot, uint32_t> savedCommand_;
  VfioDevice* selected_ = nullptr;
  void* dmaBlock_ = nullptr;
  bool dmaMapped_ = false;
  uint64_t iova_ = 0;
};
