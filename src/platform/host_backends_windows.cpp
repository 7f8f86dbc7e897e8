#include <toml++/toml.h>

#include "pci/backend_failure.h"
#include "platform/backend_choice.h"
#include "platform/host_backends.h"
#include "platform/windows/orvane_drive_interface.h"

// The PC the program runs on, through OrvaneDrive. The driver's and the scan's
// reasons go out under the caption the program gives them.
std::unique_ptr<PCI_System> OpenHardware(bool allowNon21143) {
  auto system = std::make_unique<OrvaneDriveInterface>(allowNon21143);
  if (const char* message = system->Open()) throw BackendFailure(std::string("Orvane Diagnostics: ") + message);
  return system;
}

std::unique_ptr<PCI_System> OpenVfio(bool) {
  throw BackendChoiceError("--bench vfio is for Linux's vfio-pci; the Windows program reaches boards through OrvaneDrive (--bench hw)");
}

// The Windows program does not start QEMU machines (their backend needs POSIX
// processes, sockets and shared memory); it says so instead.
std::unique_ptr<PCI_System> OpenDefaultQemu() {
  throw BackendChoiceError("--bench qemu is not available in the Windows program");
}

std::unique_ptr<PCI_System> OpenQemuBench(const std::string& text, const std::string& fileName) {
  bool qemu = false;
  try {
    qemu = toml::parse(text, fileName).contains("qemu");
  } catch (const toml::parse_error&) {
    return nullptr;  // the bench loader reports the error with its line
  }
  if (qemu) throw BackendChoiceError(fileName + ": QEMU machines are not available in the Windows program");
  return nullptr;
}
