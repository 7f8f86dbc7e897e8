#pragma once
#include <string>
#include <vector>

// Which kernel driver owns a PCI function, as sysfs tells it: a function bound
// to a network driver belongs to the system's network stack, and the program
// must not write to it behind that driver's back.
struct PciDriverBinding {
  std::string driver;                   // empty: no driver is bound
  std::vector<std::string> interfaces;  // its network interfaces (eth0 ...)
  std::string address;                  // sysfs name of the function, "0000:BB:DD.0"
};

// Looks up function 0 of bus:device in PCI domain 0 under `sysfsRoot`
// (normally "/sys"; tests pass a tree of their own).
PciDriverBinding FindDriverBinding(const std::string& sysfsRoot, int bus, int device);

// "" when no driver is bound, else the refusal the writing commands give.
std::string DriverBindingRefusal(const PciDriverBinding& binding);
