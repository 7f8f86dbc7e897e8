/*
 * Builds the host-dependent backends for POSIX systems: QEMU machines on any build, and the
 * orvanedrive and vfio-pci backends on Linux only, with a BackendChoiceError naming the option
 * elsewhere. Each backend's Open returns null on success or a message. That message becomes a
 * BackendFailure for hardware and a BackendChoiceError for QEMU.
 */
#include <optional>

#include "platform/backend_choice.h"
#include "platform/host_backends.h"
#include "platform/qemu/qemu_bench_file.h"
#include "platform/qemu/qemu_system.h"
#ifdef __linux__
#include "pci/backend_failure.h"
#include "platform/linux/orvanedrive_interface.h"
#include "platform/vfio/vfio_system.h"
#endif

namespace {

std::unique_ptr<PCI_System> OpenQemu(const QemuMachineSpec& spec) {
  auto system = std::make_unique<QemuSystem>(spec);
  // A QEMU that does not come up throws BackendFailure.
  if (const char* message = system->Open())
    throw BackendChoiceError(std::string("cannot open the QEMU machine: ") + message);
  return system;
}

}  // namespace

// The PC the program runs on, through the orvanedrive module.
std::unique_ptr<PCI_System> OpenHardware(bool allowNon21143) {
#ifdef __linux__
  auto system = std::make_unique<orvane_linux::OrvaneDriveInterface>(allowNon21143);
  if (const char* message = system->Open()) throw BackendFailure(message);
  return system;
#else
  (void)allowNon21143;
  // Only Linux builds compile the module backend, so elsewhere the choice itself is refused rather
  // than the hardware.
  throw BackendChoiceError("--bench hw is not available in this build");
#endif
}

// The PC the program runs on, through the kernel's vfio-pci.
std::unique_ptr<PCI_System> OpenVfio(bool allowNon21143) {
#ifdef __linux__
  auto system = std::make_unique<VfioSystem>(allowNon21143);
  if (const char* message = system->Open()) throw BackendFailure(message);
  return system;
#else
  (void)allowNon21143;
  throw BackendChoiceError("--bench vfio is available on Linux only");
#endif
}

std::unique_ptr<PCI_System> OpenDefaultQemu() { return OpenQemu(DefaultQemuMachine()); }

std::unique_ptr<PCI_System> OpenQemuBench(const std::string& text, const std::string& fileName) {
  // No spec means the text describes a simulated PC; the null answer lets OpenBackend load it as
  // one.
  if (std::optional<QemuMachineSpec> qemu = ParseQemuBench(text, fileName)) return OpenQemu(*qemu);
  return nullptr;
}
