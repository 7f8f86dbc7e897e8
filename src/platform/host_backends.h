#pragma once
#include <memory>
#include <string>

#include "pci/pci_system.h"

// The backends whose availability depends on the host system: one
// implementation per system (host_backends_posix.cpp, host_backends_windows.cpp).

// This PC through this system's Orvane driver (--bench hw), opened and scanned.
// Throws BackendFailure when the driver does not come up.
std::unique_ptr<PCI_System> OpenHardware(bool allowNon21143);

// This PC through the kernel's vfio-pci (--bench vfio), opened and scanned.
// Throws BackendFailure when it cannot be used; BackendChoiceError off Linux.
std::unique_ptr<PCI_System> OpenVfio(bool allowNon21143);

// QEMU's emulated 21143 (--bench qemu), opened; throws BackendChoiceError
// where the program does not drive QEMU.
std::unique_ptr<PCI_System> OpenDefaultQemu();
// For a bench file: the QEMU machine its text describes, opened; null when the
// text describes a simulated PC instead.
std::unique_ptr<PCI_System> OpenQemuBench(const std::string& text, const std::string& fileName);
