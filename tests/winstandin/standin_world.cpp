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
  AddRange(0, kRamSize);
}

PhysicalMemory::~PhysicalMemory() {
  if (fd_ >= 0) close(fd_);
}

void PhysicalMemory::AddRange(uint64_t physical, uint64_t size) {
  ranges_.push_back({physical, size, fileSize_});
  fileSize_ += (size + kGranularity - 1) & ~(kGranularity - 1);
  if (ftruncate(fd_, static_cast<off_t>(fileSize_)) != 0) throw std::runtime_error("ftruncate failed");
}

const PhysicalMemory::Range* PhysicalMemory::Find(uint64_t physical, uint64_t size) const {
  for (const Range& range : ranges_)
    if (physical >= range.physical && physical + size <= range.physical + range.size) return &range;
  return nullptr;
}

void* PhysicalMemory::Map(uint64_t physical, uint64_t size, bool low) {
  const Range* range = Find(physical, size);
  if (!range || size == 0 || (physical & 0xFFF)) return nullptr;
  const int flags = MAP_SHARED | (low ? MAP_32BIT : 0);
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, fd_,
                       static_cast<off_t>(range->fileOffset + (physical - range->physical)));
  return address == MAP_FAILED ? nullptr : address;
}

uint32_t PhysicalMemory::Read32(uint64_t physical) {
  const Range* range = Find(physical, 4);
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

void World::AddDriverImage(const std::string& path, DriverEntryFunction entry) {
  files[Lower(path)] = entry;
  const size_t cut = path.find_last_of("\\:");
  if (cut != std::string::npos) directories.insert(Lower(path.substr(0, path[cut] == ':' ? cut + 1 : cut)));
}

_DEVICE_OBJECT* World::DeviceByLink(const std::wstring& link) {
  auto it = links.find(Lower(link));
  if (it == links.end()) return nullptr;
  for (auto& device : devices)
    if (Lower(device->name) == Lower(it->second)) return device.get();
  return nullptr;
}

namespace {
std::unique_ptr<World>& Slot() {
  static std::unique_ptr<World> world;
  return world;
}

// Views and kernel blocks a test left behind are unmapped with their world.
void ReleaseMappings(World& world) {
  for (const View& view : world.views) munmap(reinterpret_cast<void*>(view.base), view.size);
  for (const KernelBlock& block : world.contiguous) munmap(block.address, block.size);
  for (auto& [block, size] : world.nonCached) std::free(block);
}
}  // namespace

World& TheWorld() {
  if (!Slot()) Slot() = std::make_unique<World>();
  return *Slot();
}

void Reset() {
  if (Slot()) ReleaseMappings(*Slot());
  Slot() = std::make_unique<World>();
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::wstring Lower(const std::wstring& text) {
  std::wstring lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  return lower;
}

}  // namespace standin
