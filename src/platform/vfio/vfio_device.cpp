/*
 * Wraps one vfio-pci device file. The constructor asks the kernel for the config region and the
 * first two BAR regions, sorts the BARs into I/O and memory by bit 0 of each BAR's configuration
 * dword, and maps the memory BAR when the kernel allows it. Later accesses go through
 * ReadRegion/WriteRegion, which pread/pwrite at the region's offset in the file, or, for the
 * memory BAR, through the mapping when the offset lies inside it. The destructor unmaps the view
 * and closes the file it took over.
 */
#include "platform/vfio/vfio_device.h"

#include <linux/vfio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {
// Configuration offset of the first BAR: region index N reads its BAR at 0x10 + 4 * N, so index 1
// reads 0x14.
constexpr uint32_t kBar0 = 0x10;
}

VfioDevice::VfioDevice(int fd) : fd_(fd) {
  vfio_device_info info{};
  info.argsz = sizeof info;
  // Any early return leaves ready_ false, which is what Ready() reports.
  if (ioctl(fd_, VFIO_DEVICE_GET_INFO, &info) != 0) return;
  canReset_ = (info.flags & VFIO_DEVICE_FLAGS_RESET) != 0;
  if (!RegionInfo(VFIO_PCI_CONFIG_REGION_INDEX, &config_)) return;
  // A 21143 has its I/O BAR first and its memory BAR second; the BARs'
  // own type bits decide, so another layout is read right as well.
  for (uint32_t index = VFIO_PCI_BAR0_REGION_INDEX; index <= VFIO_PCI_BAR1_REGION_INDEX; ++index) {
    Region region;
    if (!RegionInfo(index, &region) || region.size == 0) continue;
    // Bit 0 set in a BAR marks I/O space. config_ must already be filled, which is why the config
    // region is read before the BAR loop.
    const bool io = ReadConfig32(static_cast<int>(kBar0 + 4 * index)) & 1;
    (io ? io_ : memory_) = region;
  }
  if (memory_.size != 0 && (memory_.flags & VFIO_REGION_INFO_FLAG_MMAP)) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: a 128-byte BAR with 4096-byte pages maps 4096 bytes. Accesses
    // still stop at memory_.size.
    windowLength_ = (memory_.size + page - 1) / page * page;
    void* view = mmap(nullptr, windowLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(memory_.offset));
    // On a failed mmap, window_ stays null and ReadMem/WriteMem use pread/pwrite; the device is
    // still ready.
    if (view != MAP_FAILED) window_ = static_cast<volatile uint8_t*>(view);
  }
  ready_ = true;
}

VfioDevice::~VfioDevice() {
  if (window_ != nullptr) munmap(const_cast<uint8_t*>(window_), windowLength_);
  if (fd_ >= 0) close(fd_);
}

bool VfioDevice::RegionInfo(uint32_t index, Region* region) {
  vfio_region_info info{};
  info.argsz = sizeof info;
  info.index = index;
  if (ioctl(fd_, VFIO_DEVICE_GET_REGION_INFO, &info) != 0) return false;
  region->offset = info.offset;
  region->size = static_cast<uint32_t>(info.size);
  region->flags = info.flags;
  return true;
}

bool VfioDevice::Reset() { return canReset_ && ioctl(fd_, VFIO_DEVICE_RESET) == 0; }

uint32_t VfioDevice::ReadRegion(const Region& region, uint32_t offset, int bytes) {
  // Out-of-range reads answer all ones of the access width: 4 bytes give 0xFFFFFFFF, 2 give
  // 0xFFFF, 1 gives 0xFF. The sum is taken in 64 bits so an offset near the top cannot wrap.
  if (uint64_t{offset} + bytes > region.size) return 0xFFFFFFFFu >> (32 - 8 * bytes);
  uint32_t value = 0;
  if (pread(fd_, &value, static_cast<size_t>(bytes), static_cast<off_t>(region.offset + offset)) != bytes)
    return 0xFFFFFFFFu >> (32 - 8 * bytes);
  return value;  // little-endian, as PCI is
}

void VfioDevice::WriteRegion(const Region& region, uint32_t offset, uint32_t value, int bytes) {
  if (uint64_t{offset} + bytes > region.size) return;
  // A write the kernel refuses changes nothing, as a write to a read-only
  // register would not; the next read shows it.
  (void)!pwrite(fd_, &value, static_cast<size_t>(bytes), static_cast<off_t>(region.offset + offset));
}

// The offset is rounded down to its dword within 4 KiB: 0x06 reads the dword at 0x04.
uint32_t VfioDevice::ReadConfig32(int offset) { return ReadRegion(config_, static_cast<uint32_t>(offset) & 0xFFC, 4); }

void VfioDevice::WriteConfig32(int offset, uint32_t value) {
  WriteRegion(config_, static_cast<uint32_t>(offset) & 0xFFC, value, 4);
}

uint32_t VfioDevice::ReadIo32(uint32_t offset) { return ReadRegion(io_, offset, 4); }

void VfioDevice::WriteIo32(uint32_t offset, uint32_t value) { WriteRegion(io_, offset, value, 4); }

uint32_t VfioDevice::ReadMem(uint32_t offset, int bytes) {
  // Falls back to pread when nothing is mapped or the access passes the BAR's size. In the second
  // case ReadRegion answers all ones.
  if (window_ == nullptr || uint64_t{offset} + bytes > memory_.size) return ReadRegion(memory_, offset, bytes);
  switch (bytes) {
    case 1: return window_[offset];
    case 2: return *reinterpret_cast<volatile const uint16_t*>(window_ + offset);
    default: return *reinterpret_cast<volatile const uint32_t*>(window_ + offset);
  }
}

void VfioDevice::WriteMem(uint32_t offset, uint32_t value, int bytes) {
  if (window_ == nullptr || uint64_t{offset} + bytes > memory_.size) return WriteRegion(memory_, offset, value, bytes);
  switch (bytes) {
    case 1: window_[offset] = static_cast<uint8_t>(value); break;
    case 2: *reinterpret_cast<volatile uint16_t*>(window_ + offset) = static_cast<uint16_t>(value); break;
    default: *reinterpret_cast<volatile uint32_t*>(window_ + offset) = value; break;
  }
}
