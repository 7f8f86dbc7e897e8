#include "platform/linux/orvanedrive_interface.h"

#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "cards/pci_card.h"
#include "driver/linux/orvanedrive_ioctl.h"
#include "pci/write_refusal.h"
#include "platform/host/host_time.h"
#include "platform/linux/kernel_module.h"
#include "platform/linux/pci_driver_binding.h"
#include "platform/linux/unscanned_functions.h"

namespace orvane_linux {
namespace {
constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr int kDeviceNodeWaitMillis = 1000;

int Request(int fd, unsigned code, const void* in, uint32_t inLength, void* out, uint32_t outLength) {
  orvane_request request{reinterpret_cast<uintptr_t>(in), reinterpret_cast<uintptr_t>(out), inLength, outLength, 0, 0};
  return ioctl(fd, code, &request) == 0 ? 0 : errno;
}

int OpenDevice() { return open(ORVANEDRIVE_DEVICE_PATH, O_RDWR | O_CLOEXEC); }

std::string ProgramPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}
}  // namespace

OrvaneDriveInterface::OrvaneDriveInterface(bool allowAnyFunction) : allowAnyFunction_(allowAnyFunction) {}

OrvaneDriveInterface::~OrvaneDriveInterface() {
  // The card may still stop its packet engine: let it while the views exist.
  try {
    delete card;
  } catch (const std::exception&) {
    // a destructor must not throw
  }
  card = nullptr;
  if (deviceHandle_ >= 0) {
    // Every view holds the device open (and so the module loaded): remove
    // them before closing, or the module could not be unloaded.
    Unmap(&regWindow);
    Unmap(&auxWindow);
    Unmap(&dmaVirtual);
    close(deviceHandle_);
    deviceHandle_ = -1;
  }
  if (loadedModule_) {
    const std::string why = kernel_module::Unload(ORVANEDRIVE_MODULE_NAME);
    if (!why.empty()) std::fprintf(stderr, "orvdiag: could not unload the orvanedrive module: %s\n", why.c_str());
  }
}

const char* OrvaneDriveInterface::Fail(std::string message) {
  message_ = std::move(message);
  return message_.c_str();
}

const char* OrvaneDriveInterface::Open() {
  if (geteuid() != 0)
    return Fail("orvdiag must run as root on real hardware: port access and the OrvaneDrive module need it");
  deviceHandle_ = OpenDevice();
  if (deviceHandle_ < 0 && errno == EBUSY)
    return Fail("Can't open OrvaneDrive device: another program is using it (one at a time)");
  if (deviceHandle_ < 0) {
    // A module that is loaded already is not this run's to load, nor to
    // unload: the device failed for another reason (a missing capability,
    // a node moved away), and that is the answer.
    const int openError = errno;
    if (kernel_module::IsLoaded(ORVANEDRIVE_MODULE_NAME))
      return Fail(std::string("Can't open OrvaneDrive device: ") + ORVANEDRIVE_DEVICE_PATH + ": " +
                  std::strerror(openError) + " (the orvanedrive module is loaded)");
    const std::string program = ProgramPath();
    if (program.empty()) return Fail("Can't find filename of executable");
    const std::string modules = kernel_module::RunningKernelModules();
    const std::string module = kernel_module::FindModuleFile(program, modules);
    if (module.empty()) {
      const std::vector<std::string> places = kernel_module::ModuleFileCandidates(program, modules);
      return Fail("Can't find file " + places[0] + " (nor " + places[1] + " or " + places[2] +
                  ": install the orvanedrive-dkms package, or build the module with scripts/build-orvanedrive.sh)");
    }
    const std::string why = kernel_module::Load(module, &loadedModule_);
    if (!why.empty()) return Fail("Can't load " + module + ": " + why);
    // The device node appears as the module registers it; where udev makes
    // the nodes it may take a moment.
    const uint64_t until = host_time::MonotonicMicroseconds() + kDeviceNodeWaitMillis * 1000u;
    while ((deviceHandle_ = OpenDevice()) < 0 && errno == ENOENT && host_time::MonotonicMicroseconds() < until)
      host_time::SleepMilliseconds(10);
    if (deviceHandle_ < 0)
      return Fail(std::string("Can't open OrvaneDrive device: ") + ORVANEDRIVE_DEVICE_PATH + ": " + std::strerror(errno));
  }
  if (iopl(3) != 0) return Fail(std::string("Can't get access to the I/O ports (iopl): ") + std::strerror(errno));

  DmaBlockInfo info{};
  if (Request(deviceHandle_, IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, sizeof info) != 0)
    return Fail(
        "Unable to allocate and map contiguous physical memory.  Memory may be too fragmented; try again after "
        "rebooting.");
  dmaVirtual = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(info.process_address));
  if (!Stall(1)) return Fail("Wrong version of OrvaneDrive");
  dmaPhysical = info.physical_low;
  dmaSize = info.size;
  if (const char* failure = ScanBuses()) return failure;
  for (std::string& warning : UnscannedFunctionWarnings("/sys", [this](int bus, int device) { return Scanned(bus, device); }))
    scanWarnings.push_back(std::move(warning));
  return nullptr;
}

bool OrvaneDriveInterface::Scanned(int bus, int device) const {
  for (const PciBusInfo* b = busList; b != nullptr; b = b->next)
    for (const PciDeviceInfo* d = b->devices; d != nullptr; d = d->next)
      if (static_cast<int>(b->busNumber) == bus && static_cast<int>(d->deviceNumber) == device) return true;
  return false;
}

uint8_t* OrvaneDriveInterface::Map(uint32_t bus, uint64_t address, uint32_t length) {
  const MapMemoryRequest request{ORVANE_INTERFACE_PCI, bus, address, ORVANE_SPACE_MEMORY, length};
  uint64_t view = 0;
  lastMapError_ = Request(deviceHandle_, IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &view, sizeof view);
  if (lastMapError_ != 0) return nullptr;
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(view));
}

void OrvaneDriveInterface::Unmap(uint8_t** view) {
  if (*view == nullptr) return;
  const uint64_t address = reinterpret_cast<uintptr_t>(*view);
  Request(deviceHandle_, IOCTL_ORVANE_UNMAP_MEMORY, &address, sizeof address, nullptr, 0);
  *view = nullptr;
}

bool OrvaneDriveInterface::Stall(uint32_t microseconds) {
  return Request(deviceHandle_, IOCTL_ORVANE_STALL, &microseconds, sizeof microseconds, nullptr, 0) == 0;
}

void OrvaneDriveInterface::SelectDevice(int bus, int device) {
  PCI_System::SelectDevice(bus, device);
  Unmap(&regWindow);
  // A function the program must not touch gets no window, so that nothing
  // written through it (the card list reads a forced card's PHY over CSR9)
  // reaches the function. The module maps only ranges inside a memory BAR,
  // so a function whose memory base is missing (0) gets none either.
  if (!WriteRefusal(bus, device).empty()) return;
  regWindow = Map(static_cast<uint32_t>(selectedBus), memBase & 0xFFFFFFF0u, windowLength);
  // The module refuses registers that share a page with another function's;
  // the commands must then refuse the board rather than read zeros.
  if (regWindow == nullptr && lastMapError_ == EBUSY) sharedPageFunctions_.insert({bus, device});
}

bool OrvaneDriveInterface::MapWindow(uint32_t offset, uint32_t length) {
  Unmap(&auxWindow);
  auxWindow = Map(static_cast<uint32_t>(selectedBus), uint64_t{windowBase} + offset, length);
  return auxWindow != nullptr;
}

void OrvaneDriveInterface::UnmapWindow() { Unmap(&auxWindow); }

void OrvaneDriveInterface::WritePort32(uint16_t port, uint32_t value) {
  // Real host bridges ignore bits 1-0 of CONFIG_ADDRESS; QEMU's i440FX takes
  // them as a byte offset. Clearing them gives the dword every bridge answers.
  if (port == kConfigAddressPort) value &= ~3u;
  outl(value, port);
}

uint32_t OrvaneDriveInterface::ReadPort32(uint16_t port) { return inl(port); }

void OrvaneDriveInterface::DelayMicroseconds(uint32_t microseconds) {
  if (microseconds < 1000) {
    Stall(microseconds);
  } else {
    host_time::SleepMilliseconds((microseconds + 999) / 1000);
  }
}

void OrvaneDriveInterface::SleepMilliseconds(uint32_t milliseconds) { host_time::SleepMilliseconds(milliseconds); }

int64_t OrvaneDriveInterface::WallClockSeconds() { return host_time::WallClockSeconds(); }

uint64_t OrvaneDriveInterface::MonotonicMicroseconds() { return host_time::MonotonicMicroseconds(); }

std::string OrvaneDriveInterface::WriteRefusal(int bus, int device) {
  const std::string owned = DriverBindingRefusal(FindDriverBinding("/sys", bus, device));
  if (!owned.empty()) return HardwareBoardName(bus, device) + ": " + owned;
  if (sharedPageFunctions_.count({bus, device}))
    return HardwareBoardName(bus, device) +
           ": its registers share a page with another function's, so the orvanedrive module does not map them "
           "(Linux packed their BARs together when it assigned them; after a reboot the BIOS places them apart)";
  return Non21143Refusal(*this, bus, device, allowAnyFunction_);
}

}  // namespace orvane_linux
