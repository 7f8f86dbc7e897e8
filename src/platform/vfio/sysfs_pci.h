#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What sysfs tells an ordinary user about the PCI functions: every function
// of domain 0 with its configuration header (the kernel gives a reader who is
// not root the first 64 bytes: IDs, class, header type, BARs, bridge bus
// numbers, subsystem IDs), its IOMMU group and its driver. The VFIO backend
// scans from this, so no configuration cycle goes around the kernel.
// `root` is normally "/sys"; tests pass a tree of their own.
namespace sysfs_pci {

struct Function {
  int bus = 0;
  int device = 0;
  int function = 0;
  std::string address;          // "0000:BB:DD.F"
  std::vector<uint8_t> config;  // as much of the header as could be read
};

// "0000:BB:DD.0", the kernel's name of function 0 of bus:device.
std::string Address(int bus, int device);

// Every function of PCI domain 0, in the kernel's order of addresses.
std::vector<Function> ReadFunctions(const std::string& root);

// Functions of other domains, which the program cannot name by bus and slot;
// one sentence each for the results log.
std::vector<std::string> OtherDomainWarnings(const std::string& root);

// Every memory range a function decodes or a bridge forwards (its
// `resource` file), as first and last address.
std::vector<std::pair<uint64_t, uint64_t>> MemoryResources(const std::string& root);

// Whether the kernel runs an IOMMU that put devices into groups.
bool HasIommu(const std::string& root);
// The IOMMU group of a function, or -1.
int IommuGroup(const std::string& root, const std::string& address);
// The functions of a group, sorted.
std::vector<std::string> GroupMembers(const std::string& root, int group);
// The driver bound to a function, or "".
std::string Driver(const std::string& root, const std::string& address);

}  // namespace sysfs_pci
