/*
 * Lists the PCI functions sysfs knows and reads each one's vendor and device ID. It asks the
 * caller's scanned callback whether the port scan found the function's slot, and produces one
 * warning for each function the card list will lack.
 */
#include "platform/linux/unscanned_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
constexpr unsigned kDecVendor = 0x1011;
constexpr unsigned kDec21143 = 0x0019;

// A sysfs ID file ("0x1011\n"); 0xFFFF when it cannot be read.
unsigned ReadId(const std::filesystem::path& file) {
  std::ifstream in(file);
  unsigned value = 0xFFFF;
  std::string text;
  // Base 16 accepts the "0x" prefix, so "0x1011\n" reads as 0x1011.
  if (in >> text) value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16) & 0xFFFF);
  return value;
}
}  // namespace

std::vector<std::string> UnscannedFunctionWarnings(const std::string& sysfsRoot,
                                                   const std::function<bool(int bus, int device)>& scanned) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(sysfsRoot) / "bus/pci/devices", error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());

  std::vector<std::string> warnings;
  for (const std::string& name : names) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    char end = 0;
    // The trailing %c makes a name with anything after the function number scan five fields, so
    // that name is skipped.
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &end) != 4) continue;
    const fs::path functionDir = fs::path(sysfsRoot) / "bus/pci/devices" / name;
    const unsigned vendor = ReadId(functionDir / "vendor");
    const unsigned id = ReadId(functionDir / "device");
    // A function in another domain, such as 0001:00:03.0, never counts as scanned and is warned of
    // as out of reach.
    const bool slotFound = domain == 0 && bus < 256 && device < 32 && scanned(static_cast<int>(bus), static_cast<int>(device));
    // A nonzero function of a found slot is warned of only when its IDs are DEC's 21143.
    if (slotFound && (function == 0 || vendor != kDecVendor || id != kDec21143)) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Function %s (%04x:%04x) is not in the card list: the scan through ports 0xCF8/0xCFC %s",
                  name.c_str(), vendor, id,
                  slotFound ? "lists function 0 of each slot only" : "does not reach it");
    warnings.push_back(text);
  }
  return warnings;
}
