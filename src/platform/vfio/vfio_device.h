#pragma once
#include <cstdint>

// One PCI function handed to the program by vfio-pci (its device file from
// VFIO_GROUP_GET_DEVICE_FD): configuration space through the config region,
// which the kernel mediates, and the two BARs of a 21143 through their
// regions. The memory BAR is mapped into the process where the kernel
// allows it (the BAR must fill its page alone) and read with pread/pwrite
// otherwise; the I/O BAR always goes through pread/pwrite.
class VfioDevice {
 public:
  // Takes over `fd`. Ready() says whether its regions could be read.
  explicit VfioDevice(int fd);
  ~VfioDevice();
  VfioDevice(const VfioDevice&) = delete;
  VfioDevice& operator=(const VfioDevice&) = delete;

  bool Ready() const { return ready_; }
  // Whether the kernel can reset the function (a 21143 has no function
  // reset; its own software reset serves then).
  bool CanReset() const { return canReset_; }
  bool Reset();
  bool MemoryMapped() const { return window_ != nullptr; }

  uint32_t ReadConfig32(int offset);
  void WriteConfig32(int offset, uint32_t value);
  // Offsets inside the I/O BAR; all ones / dropped outside it.
  uint32_t ReadIo32(uint32_t offset);
  void WriteIo32(uint32_t offset, uint32_t value);
  uint32_t IoSize() const { return io_.size; }
  // Offsets inside the memory BAR, in bytes.
  uint32_t ReadMem(uint32_t offset, int bytes);
  void WriteMem(uint32_t offset, uint32_t value, int bytes);

 private:
  struct Region {
    uint64_t offset = 0;  // of the region in the device file
    uint32_t size = 0;
    uint32_t flags = 0;
  };
  bool RegionInfo(uint32_t index, Region* region);
  uint32_t ReadRegion(const Region& region, uint32_t offset, int bytes);
  void WriteRegion(const Region& region, uint32_t offset, uint32_t value, int bytes);

  int fd_;
  bool ready_ = false;
  bool canReset_ = false;
  Region config_;
  Region io_;
  Region memory_;
  volatile uint8_t* window_ = nullptr;
  uint64_t windowLength_ = 0;
};
