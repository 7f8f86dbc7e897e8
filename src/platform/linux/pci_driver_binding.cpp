/*
 * Reads a PCI function's bound driver and network interfaces from sysfs, and turns a bound driver
 * into the refusal text the writing commands give.
 */
#include "platform/linux/pci_driver_binding.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

PciDriverBinding FindDriverBinding(const std::string& sysfsRoot, int bus, int device) {
  namespace fs = std::filesystem;
  PciDriverBinding binding;
  char address[16];
  // For example, bus 3, device 5 gives "0000:03:05.0"; the masks keep bus to 0..255 and device to
  // 0..31.
  std::snprintf(address, sizeof address, "0000:%02x:%02x.0", bus & 0xFF, device & 0x1F);
  binding.address = address;
  const fs::path function = fs::path(sysfsRoot) / "bus" / "pci" / "devices" / address;
  std::error_code error;
  const fs::path driver = fs::read_symlink(function / "driver", error);
  // No driver link means no driver is bound, or no such function exists; the binding then keeps an
  // empty driver, which DriverBindingRefusal takes as no refusal.
  if (error) return binding;
  binding.driver = driver.filename().string();
  for (const fs::directory_entry& entry : fs::directory_iterator(function / "net", error))
    binding.interfaces.push_back(entry.path().filename().string());
  std::sort(binding.interfaces.begin(), binding.interfaces.end());
  return binding;
}

std::string DriverBindingRefusal(const PciDriverBinding& binding) {
  if (binding.driver.empty()) return {};
  std::string interfaces;
  for (const std::string& name : binding.interfaces) interfaces += (interfaces.empty() ? "" : ", ") + name;
  return "the kernel's " + binding.driver + " driver owns it" +
         (interfaces.empty() ? std::string() : " (network interface " + interfaces + ")") +
         "; unbind it first: echo " + binding.address + " > /sys/bus/pci/drivers/" + binding.driver + "/unbind";
}
