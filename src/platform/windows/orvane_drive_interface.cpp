/*
 * Lets the PCI layer reach hardware through a kernel driver. Open first refuses any process that
 * cannot be given ports. It then opens the driver's device, installing and starting the service
 * only when that open fails, borrows the DMA block, checks the driver version with a
 * one-microsecond stall and runs the bus scan. Afterwards SelectDevice and MapWindow ask the
 * driver for views of bus memory, while ports are plain instructions. Every request goes through
 * the one device handle, so the destructor unmaps views before closing it, then stops and deletes
 * the service only when this run owns it.
 */
#include "platform/windows/orvane_drive_interface.h"

#include <cstdio>

#include "pci/write_refusal.h"
#include "platform/host/host_time.h"
#include "platform/windows/driver_image_path.h"

namespace {
// The name the device is opened by in the Win32 device namespace; kServiceName serves as both the
// service's name and its display name.
constexpr const char* kDevicePath = "\\\\.\\OrvaneDrive";
constexpr const char* kServiceName = "OrvaneDrive";

// Read and write access: the driver serves its requests only through such a handle.
HANDLE OpenDevice() {
  return CreateFileA(kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The driver answers process addresses as 4-byte values (a 32-bit process).
uint8_t* ProcessPointer(uint32_t address) {
  // The address is widened to a pointer; in the 32-bit process that Open requires, this is the
  // whole address.
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}
}  // namespace

OrvaneDriveInterface::OrvaneDriveInterface(bool allowAnyFunction) : allowAnyFunction_(allowAnyFunction) {
  // Both windows start null, so the destructor's unmap calls skip them until a mapping succeeds.
  regWindow = nullptr;
  auxWindow = nullptr;
}

OrvaneDriveInterface::~OrvaneDriveInterface() {
  // Views are unmapped only while the device is open, because each unmap is a request on that
  // handle.
  if (deviceHandle != INVALID_HANDLE_VALUE) {
    // The views go before the driver does: the DMA block is the driver's
    // memory, freed when it unloads.
    UnmapView(regWindow);
    UnmapView(auxWindow);
    UnmapView(dmaVirtual);
    regWindow = auxWindow = dmaVirtual = nullptr;
    CloseHandle(deviceHandle);
    deviceHandle = INVALID_HANDLE_VALUE;
  }
  // The service handles exist only when InstallAndStart ran; if the device opened on the first
  // try, scmHandle stays null and this block is skipped.
  if (scmHandle != nullptr) {
    if (serviceHandle != nullptr) {
      if (ownsService_) {
        SERVICE_STATUS status;
        // The stop's result is not checked: deletion is asked for either way, and the handle is
        // closed afterwards.
        ControlService(serviceHandle, SERVICE_CONTROL_STOP, &status);
        DeleteService(serviceHandle);
      }
      CloseServiceHandle(serviceHandle);
      serviceHandle = nullptr;
    }
    CloseServiceHandle(scmHandle);
    scmHandle = nullptr;
  }
}

// Formats into a 160-byte buffer, cutting longer text. The result is kept in message_, so the
// returned pointer outlives the call.
const char* OrvaneDriveInterface::Failure(const char* format, unsigned long value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  message_ = text;
  return message_.c_str();
}

const char* OrvaneDriveInterface::Failure(const char* format, const std::string& text) {
  // Measures the formatted length first, then formats into message_ with room for the terminator
  // and drops it, so a driver path of any length is reported whole.
  const int length = std::snprintf(nullptr, 0, format, text.c_str());
  message_.resize(static_cast<size_t>(length) + 1);
  std::snprintf(message_.data(), message_.size(), format, text.c_str());
  message_.resize(static_cast<size_t>(length));
  return message_.c_str();
}

const char* OrvaneDriveInterface::InstallAndStart() {
  std::string driverPath;
  if (!DriverImagePath(driverPath)) return "Can't find filename of executable";

  scmHandle = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (scmHandle == nullptr) return "Can't open service control manager (administrator access required)";

  Sleep(100);
  serviceHandle = CreateServiceA(scmHandle, kServiceName, kServiceName, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, driverPath.c_str(), nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
  // A service created here belongs to this run. An existing one is opened instead and stays
  // someone else's unless the start below succeeds.
  if (serviceHandle != nullptr) {
    ownsService_ = true;
  } else {
    const DWORD error = GetLastError();
    if (error != ERROR_SERVICE_EXISTS) return Failure("Can't install OrvaneDrive: %08lx", error);
    serviceHandle = OpenServiceA(scmHandle, kServiceName, SERVICE_ALL_ACCESS);
    if (serviceHandle == nullptr) return "Can't open OrvaneDrive service";
  }

  if (!StartServiceA(serviceHandle, 0, nullptr)) {
    const DWORD error = GetLastError();
    // The driver file is looked for only when the service starts, so a missing file or a bad path
    // is reported here with the path.
    if (error == ERROR_FILE_NOT_FOUND) return Failure("Can't find file %s", driverPath);
    if (error == ERROR_PATH_NOT_FOUND) return Failure("Incorrect path %s", driverPath);
    return Failure("Can't start OrvaneDrive: %08lx", error);
  }
  // Starting the driver makes this run the owner even of a service it found, so the destructor
  // will stop and delete it.
  ownsService_ = true;

  // Opened again now that the driver runs, after the first attempt in Open failed.
  deviceHandle = OpenDevice();
  if (deviceHandle == INVALID_HANDLE_VALUE) return "Can't open OrvaneDrive device";
  return nullptr;
}

const char* OrvaneDriveInterface::Open() {
  // Said before anything is installed: the driver could load, but the
  // program could never touch a port.
  if (!ProcessCanBeGivenPorts())
    return "--bench hw runs only as the 32-bit orvdiag.exe (i686) on 32-bit x86 Windows: only there can OrvaneDrive "
           "give a program the I/O ports";
  deviceHandle = OpenDevice();
  if (deviceHandle == INVALID_HANDLE_VALUE) {
    if (const char* failure = InstallAndStart()) return failure;
  }

  DWORD returned = 0;
  // The driver fills dmaInfo with the block's process and physical addresses; any failure is
  // reported as fragmented memory.
  if (!DeviceIoControl(deviceHandle, IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &dmaInfo, sizeof dmaInfo, &returned,
                       nullptr))
    return "Unable to allocate and map contiguous physical memory.  Memory may be too fragmented; try again after "
           "rebooting.";

  // Only the driver version this program needs knows the stall request.
  uint32_t oneMicrosecond = 1;
  if (!DeviceIoControl(deviceHandle, IOCTL_ORVANE_STALL, &oneMicrosecond, sizeof oneMicrosecond, nullptr, 0,
                       &returned, nullptr))
    return "Wrong version of OrvaneDrive";

  // The DMA fields are set only after both requests succeed; dmaSize is the fixed block size, not
  // a value the driver returns.
  dmaVirtual = ProcessPointer(dmaInfo.processAddress);
  dmaPhysical = dmaInfo.physicalLow;
  dmaSize = ORVANE_DMA_BLOCK_SIZE;
  return ScanBuses();
}

uint8_t* OrvaneDriveInterface::MapBusMemory(uint32_t address, uint32_t length) {
  // Asks for memory space on the selected bus, from address for length bytes; the driver answers
  // with the 32-bit process address of its view.
  const MapMemoryRequest request{ORVANE_PCI_BUS_INTERFACE, static_cast<uint32_t>(selectedBus), address, 0,
                                 ORVANE_MEMORY_SPACE, length};
  uint32_t view = 0;
  DWORD returned = 0;
  // DeviceIoControl takes a non-const input buffer, hence the cast.
  if (!DeviceIoControl(deviceHandle, IOCTL_ORVANE_MAP_MEMORY, const_cast<MapMemoryRequest*>(&request), sizeof request,
                       &view, sizeof view, &returned, nullptr))
    return nullptr;
  return ProcessPointer(view);
}

void OrvaneDriveInterface::UnmapView(uint8_t* view) {
  if (view == nullptr) return;
  // Views were handed out as 32-bit addresses, so the pointer is narrowed back to the value the
  // driver gave; a failed unmap is ignored.
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view));
  DWORD returned = 0;
  DeviceIoControl(deviceHandle, IOCTL_ORVANE_UNMAP_MEMORY, &address, sizeof address, nullptr, 0, &returned, nullptr);
}

void OrvaneDriveInterface::SelectDevice(int bus, int device) {
  PCI_System::SelectDevice(bus, device);
  // The old register window is dropped before any new one is mapped, so at most one exists.
  UnmapView(regWindow);
  regWindow = nullptr;
  // A function without a memory base gets no window: one at physical address
  // 0 would let register writes overwrite the machine's low memory. Nor does
  // one whose second BAR is an I/O BAR (bit 0): its value is a port number.
  if (memBase != 0 && !(memBase & 1)) regWindow = MapBusMemory(memBase & 0xFFFFFFF0u, windowLength);
}

bool OrvaneDriveInterface::MapWindow(uint32_t offset, uint32_t length) {
  // There is at most one auxiliary window: the previous one is unmapped first, so a failed map
  // leaves none.
  UnmapWindow();
  auxWindow = MapBusMemory(windowBase + offset, length);
  return auxWindow != nullptr;
}

void OrvaneDriveInterface::UnmapWindow() {
  UnmapView(auxWindow);
  auxWindow = nullptr;
}

void OrvaneDriveInterface::WritePort32(uint16_t port, uint32_t value) { PortOut32(port, value); }
uint32_t OrvaneDriveInterface::ReadPort32(uint16_t port) { return PortIn32(port); }

void OrvaneDriveInterface::DelayMicroseconds(uint32_t microseconds) {
  // Delays of a millisecond or more sleep instead, rounded up, so 1500 µs becomes 2 ms. Shorter
  // ones are the driver's busy-wait, and its failure is ignored.
  if (microseconds >= 1000) {
    SleepMilliseconds((microseconds + 999) / 1000);
    return;
  }
  DWORD returned = 0;
  DeviceIoControl(deviceHandle, IOCTL_ORVANE_STALL, &microseconds, sizeof microseconds, nullptr, 0, &returned, nullptr);
}

void OrvaneDriveInterface::SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }
int64_t OrvaneDriveInterface::WallClockSeconds() { return host_time::WallClockSeconds(); }
uint64_t OrvaneDriveInterface::MonotonicMicroseconds() { return host_time::MonotonicMicroseconds(); }

std::string OrvaneDriveInterface::WriteRefusal(int bus, int device) {
  // The refusal text comes from the shared check; the constructor's flag decides whether functions
  // it would otherwise refuse are let through.
  return Non21143Refusal(*this, bus, device, allowAnyFunction_);
}
