/*
 * Holds the one process-wide World that the Win32 entry points read and change: a physical-memory
 * model, a PCI configuration space reached through two ports, the driver image and directory
 * tables, and the link-to-device lookup. TheWorld builds the World on first use, and Reset unmaps
 * or frees everything a test left behind before replacing it. PhysicalMemory lays its ranges end
 * to end in one memfd, so a physical address becomes a file offset that mmap, pread and pwrite
 * share. PciConfiguration keeps raw dwords and BAR sizes for each function and masks BAR writes
 * the way sizing probes expect.
 */
#include "standin_world.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <stdexcept>

namespace standin {

PhysicalMemory::PhysicalMemory() {
  fd_ = memfd_create("standin-physical-memory", 0);
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  // RAM is the first range, at physical 0 and file offset 0.
  AddRange(0, kRamSize);
}

PhysicalMemory::~PhysicalMemory() {
  if (fd_ >= 0) close(fd_);
}

void PhysicalMemory::AddRange(uint64_t physical, uint64_t size) {
  ranges_.push_back({physical, size, fileSize_});
  // Each range's length in the file is rounded up to kGranularity. Even a 1-byte range grows the
  // file by one whole granule, which keeps the next range's file offset aligned.
  fileSize_ += (size + kGranularity - 1) & ~(kGranularity - 1);
  if (ftruncate(fd_, static_cast<off_t>(fileSize_)) != 0) throw std::runtime_error("ftruncate failed");
}

const PhysicalMemory::Range* PhysicalMemory::Find(uint64_t physical, uint64_t size) const {
  // The whole span must lie inside one range. A span crossing two adjacent ranges is refused.
  for (const Range& range : ranges_)
    if (physical >= range.physical && physical + size <= range.physical + range.size) return &range;
  return nullptr;
}

void* PhysicalMemory::Map(uint64_t physical, uint64_t size, bool low) {
  const Range* range = Find(physical, size);
  // The physical address must have its low 12 bits clear, and size 0 is refused. low asks Linux,
  // through MAP_32BIT, for an address in the first 2 GB.
  if (!range || size == 0 || (physical & 0xFFF)) return nullptr;
  const int flags = MAP_SHARED | (low ? MAP_32BIT : 0);
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd_,
                       static_cast<off_t>(range->fileOffset + (physical - range->physical)));
  return address == MAP_FAILED ? nullptr : address;
}

uint32_t PhysicalMemory::Read32(uint64_t physical) {
  const Range* range = Find(physical, 4);
  // An address outside every range, or a short read, gives all ones.
  uint32_t value = 0xFFFFFFFF;
  if (range && pread(fd_, &value, 4, static_cast<off_t>(range->fileOffset + physical - range->physical)) != 4)
    value = 0xFFFFFFFF;
  return value;
}

void PhysicalMemory::Write32(uint64_t physical, uint32_t value) {
  const Range* range = Find(physical, 4);
  if (!range || pwrite(fd_, &value, 4, static_cast<off_t>(range->fileOffset + physical - range->physical)) != 4)
    throw std::runtime_error("write outside physical memory");
}

PciConfiguration::Function& PciConfiguration::Add(int bus, int device, int function, uint32_t id,
                                                   uint32_t classDword, uint8_t headerType) {
  // Key takes devfn = device << 3 | function, so device 2 function 1 is devfn 17. Adding the same
  // function again clears its earlier state.
  Function& added = functions_[Key(bus, (device << 3) | function)];
  added = Function{};
  added.dwords[0] = id;
  added.dwords[2] = classDword;
  // The header type goes in bits 16 to 23 of dword 3.
  added.dwords[3] = static_cast<uint32_t>(headerType) << 16;
  return added;
}

void PciConfiguration::SetBar(Function& function, int index, uint64_t base, uint64_t size, uint32_t flags) {
  function.barSizes[index] = size;
  // The base is aligned down by size - 1. Base 0x12345678 with size 0x1000 and flags 0 stores
  // 0x12345000. Flags with bit 2 set also put the base's upper half in the next BAR dword.
  function.dwords[4 + index] = (static_cast<uint32_t>(base) & ~static_cast<uint32_t>(size - 1)) | flags;
  if (flags & 4) function.dwords[5 + index] = static_cast<uint32_t>(base >> 32);
}

PciConfiguration::Function* PciConfiguration::Find(int bus, int device, int function) {
  auto it = functions_.find(Key(bus, (device << 3) | function));
  return it == functions_.end() ? nullptr : &it->second;
}

uint32_t PciConfiguration::Read(int bus, int devfn, int dword) const {
  auto it = functions_.find(Key(bus, devfn));
  // A function that is absent reads all ones, as if no function were present.
  return it == functions_.end() ? 0xFFFFFFFF : it->second.dwords[dword];
}

void PciConfiguration::Write(int bus, int devfn, int dword, uint32_t value) {
  auto it = functions_.find(Key(bus, devfn));
  // Dword 0 is never writable, and writes to an absent function vanish.
  if (it == functions_.end() || dword < 1) return;
  Function& f = it->second;
  const int headerType = (f.dwords[3] >> 16) & 0x7F;
  // Bit 7 of the header type is ignored. Type 0 has six BARs, type 1 has two, and any other type
  // has none.
  const int bars = headerType == 0 ? 6 : headerType == 1 ? 2 : 0;
  const int index = dword - 4;
  if (index < 0 || index >= bars) {
    f.dwords[dword] = value;
    return;
  }
  // The upper half of a 64-bit BAR: its size sits at the BAR below.
  if (index > 0 && f.barSizes[index] == 0 && f.barSizes[index - 1] != 0 && (f.dwords[dword - 1] & 7) == 4) {
    // The upper dword keeps only the high bits of the lower BAR's size mask. For a lower size
    // below 4 GB that is 0xFFFFFFFF, so every bit is writable.
    f.dwords[dword] = value & static_cast<uint32_t>(~(f.barSizes[index - 1] - 1) >> 32);
    return;
  }
  const uint64_t size = f.barSizes[index];
  if (size == 0) return;  // not implemented: reads as zero
  // The low 2 bits are kept when bit 0 is set, otherwise the low 4. Writes never change them.
  const uint32_t flags = f.dwords[dword] & ((f.dwords[dword] & 1) ? 0x3u : 0xFu);
  // Counts BAR writes with bit 0 clear made while bit 1 of dword 1 is set.
  if (!(flags & 1) && (f.dwords[1] & 0x2)) ++writesWhileDecoding;
  // With size 0x1000 and flags 0, writing 0xFFFFFFFF reads back 0xFFFFF000, which reveals the
  // size. Writing a base stores it aligned to the size.
  f.dwords[dword] = (value & ~static_cast<uint32_t>(size - 1) & ((flags & 1) ? ~0x3u : ~0xFu)) | flags;
}

uint32_t PciConfiguration::PortRead(uint16_t port) const {
  if (port == 0xCF8) return address_;
  if (port != 0xCFC || !(address_ & 0x80000000u)) return 0xFFFFFFFF;
  // Address 0x80011008 reads bus 1, devfn 0x10, dword 2. Bit 31 must be set, or the data port
  // reads all ones.
  return Read((address_ >> 16) & 0xFF, (address_ >> 8) & 0xFF, (address_ & 0xFC) >> 2);
}

void PciConfiguration::PortWrite(uint16_t port, uint32_t value) {
  // Writes to the data port are dropped unless bit 31 of the stored address is set.
  if (port == 0xCF8) address_ = value;
  if (port == 0xCFC && (address_ & 0x80000000u))
    Write((address_ >> 16) & 0xFF, (address_ >> 8) & 0xFF, (address_ & 0xFC) >> 2, value);
}

void World::AddDriverImage(const std::string& path, DriverEntryFunction entry) {
  files[Lower(path)] = entry;
  const size_t cut = path.find_last_of("\\:");
  // The directory is cut just as DirectoryOf cuts it, so StartServiceA finds this image's
  // directory.
  if (cut != std::string::npos) directories.insert(Lower(path.substr(0, path[cut] == ':' ? cut + 1 : cut)));
}

_DEVICE_OBJECT* World::DeviceByLink(const std::wstring& link) {
  auto it = links.find(Lower(link));
  if (it == links.end()) return nullptr;
  // The link's target is compared case-insensitively with each device name, and the first match
  // wins.
  for (auto& device : devices)
    if (Lower(device->name) == Lower(it->second)) return device.get();
  return nullptr;
}

namespace {
std::unique_ptr<World>& Slot() {
  // One World serves the whole process, shared by all threads.
  static std::unique_ptr<World> world;
  return world;
}

// Views and kernel blocks a test left behind are unmapped with their world.
void ReleaseMappings(World& world) {
  for (const View& view : world.views) munmap(reinterpret_cast<void*>(view.base), view.size);
  for (const KernelBlock& block : world.contiguous) munmap(block.address, block.size);
  for (auto& [block, size] : world.nonCached) std::free(block);
  for (auto& [block, size] : world.pool) std::free(block);
}
}  // namespace

World& TheWorld() {
  if (!Slot()) Slot() = std::make_unique<World>();
  return *Slot();
}

void Reset() {
  // The old world's views and blocks are released before it is destroyed, so the next TheWorld
  // call sees an empty world.
  if (Slot()) ReleaseMappings(*Slot());
  Slot() = std::make_unique<World>();
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  // Casting to unsigned char keeps std::tolower defined for bytes above 0x7F.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::wstring Lower(const std::wstring& text) {
  std::wstring lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  return lower;
}

}  // namespace standin
