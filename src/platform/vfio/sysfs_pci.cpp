/*
 * Reads the PCI device tree under a sysfs root. It lists bus/pci/devices and parses each entry's
 * name as a domain:bus:device.function address. Function records, domain warnings and memory
 * ranges all come from that listing, sorted by name. IOMMU groups and drivers come from the
 * symlinks in each function's folder. Missing files or folders give empty results, not errors.
 */
#include "platform/vfio/sysfs_pci.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sysfs_pci {
namespace fs = std::filesystem;

namespace {
fs::path Devices(const std::string& root) { return fs::path(root) / "bus" / "pci" / "devices"; }

std::vector<std::string> SortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code form makes a missing or unreadable folder give an empty list instead of
  // throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool ParseAddress(const std::string& name, unsigned* domain, unsigned* bus, unsigned* device, unsigned* function) {
  char end = 0;
  // The trailing %c matches only when text follows the function number, so a count of exactly 4
  // means the name ends there: "0000:02:1f.3" passes, "0000:02:1f.3x" does not.
  return std::sscanf(name.c_str(), "%x:%x:%x.%x%c", domain, bus, device, function, &end) == 4 && *bus < 256 &&
         *device < 32 && *function < 8;
}

unsigned ReadId(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // strtoul with base 16 accepts the "0x" prefix these files carry; a missing or empty file gives
  // 0xFFFF.
  return in >> text ? static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF) : 0xFFFF;
}
}  // namespace

std::string Address(int bus, int device) {
  char text[16];
  // For example, bus 3, device 4 gives "0000:03:04.0"; the masks keep each field to two hex
  // digits.
  std::snprintf(text, sizeof text, "0000:%02x:%02x.0", bus & 0xFF, device & 0x1F);
  return text;
}

std::vector<Function> ReadFunctions(const std::string& root) {
  std::vector<Function> functions;
  for (const std::string& name : SortedNames(Devices(root))) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    if (!ParseAddress(name, &domain, &bus, &device, &function) || domain != 0) continue;
    std::ifstream in(Devices(root) / name / "config", std::ios::binary);
    Function record{static_cast<int>(bus), static_cast<int>(device), static_cast<int>(function), name, {}};
    record.config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only the first 256 bytes, the conventional configuration space, are kept.
    if (record.config.size() > 256) record.config.resize(256);
    // A function whose header cannot be read at all is not listed: it
    // would show as all ones.
    if (record.config.size() >= 4) functions.push_back(std::move(record));
  }
  return functions;
}

std::vector<std::string> OtherDomainWarnings(const std::string& root) {
  std::vector<std::string> warnings;
  for (const std::string& name : SortedNames(Devices(root))) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    if (!ParseAddress(name, &domain, &bus, &device, &function) || domain == 0) continue;
    char text[200];
    std::snprintf(text, sizeof text, "Function %s (%04x:%04x) is not in the card list: it is in PCI domain %04x, and the program names functions of domain 0000 only",
                  name.c_str(), ReadId(Devices(root) / name / "vendor"), ReadId(Devices(root) / name / "device"), domain);
    warnings.push_back(text);
  }
  return warnings;
}

std::vector<std::pair<uint64_t, uint64_t>> MemoryResources(const std::string& root) {
  constexpr unsigned long long kMemoryResource = 0x200;  // IORESOURCE_MEM
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const std::string& name : SortedNames(Devices(root))) {
    std::ifstream in(Devices(root) / name / "resource");
    std::string line;
    while (std::getline(in, line)) {
      unsigned long long start = 0, end = 0, flags = 0;
      // Each line of a resource file is start, end and flags in hex; entries with end not above
      // start are dropped, which also drops lines of zeros.
      if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) == 3 && (flags & kMemoryResource) &&
          end > start)
        ranges.emplace_back(start, end);
    }
  }
  return ranges;
}

// Any entry at all under kernel/iommu_groups counts as an IOMMU.
bool HasIommu(const std::string& root) { return !SortedNames(fs::path(root) / "kernel" / "iommu_groups").empty(); }

int IommuGroup(const std::string& root, const std::string& address) {
  std::error_code error;
  // The link's last component is the group number, so a link ending in iommu_groups/12 gives 12; a
  // name that is not plain decimal gives -1.
  const fs::path group = fs::read_symlink(Devices(root) / address / "iommu_group", error);
  if (error) return -1;
  const std::string name = group.filename().string();
  char* end = nullptr;
  const long number = std::strtol(name.c_str(), &end, 10);
  return name.empty() || *end != '\0' || number < 0 ? -1 : static_cast<int>(number);
}

std::vector<std::string> GroupMembers(const std::string& root, int group) {
  return SortedNames(fs::path(root) / "kernel" / "iommu_groups" / std::to_string(group) / "devices");
}

std::string Driver(const std::string& root, const std::string& address) {
  std::error_code error;
  const fs::path driver = fs::read_symlink(Devices(root) / address / "driver", error);
  // The link's last component names the driver; with no link the function has no driver and the
  // result is empty.
  return error ? std::string() : driver.filename().string();
}

}  // namespace sysfs_pci
