// The stand-in NT kernel and HAL: what OrvaneDrive calls, behaving as the
// driver expects of Windows NT on a 32-bit x86 PC.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "standin_world.h"

using standin::TheWorld;

namespace {
std::wstring Text(const UNICODE_STRING* text) {
  return text && text->Buffer ? std::wstring(text->Buffer, text->Length / sizeof(WCHAR)) : std::wstring();
}

NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// The view of the current process that contains the address, if any.
std::vector<standin::View>::iterator ViewAt(uintptr_t address) {
  auto& views = TheWorld().views;
  for (auto it = views.begin(); it != views.end(); ++it)
    if (address >= it->base && address < it->base + it->size) return it;
  return views.end();
}
}  // namespace

namespace standin {

bool IsDefaultDispatch(PDRIVER_DISPATCH dispatch) { return dispatch == InvalidDeviceRequest; }

NTSTATUS LoadDriver(Service& service) {
  World& world = TheWorld();
  auto driver = std::make_unique<DRIVER_OBJECT>();
  driver->DeviceObject = nullptr;
  driver->DriverUnload = nullptr;
  for (auto& entry : driver->MajorFunction) entry = InvalidDeviceRequest;
  std::wstring key = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                     std::wstring(service.name.begin(), service.name.end());
  UNICODE_STRING registryPath{static_cast<USHORT>(key.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(key.size() * sizeof(WCHAR)), key.data()};
  const NTSTATUS status = world.files.at(Lower(service.imagePath))(driver.get(), &registryPath);
  if (!NT_SUCCESS(status)) return status;
  service.driver = std::move(driver);
  return STATUS_SUCCESS;
}

void UnloadDriver(Service& service) {
  if (service.driver && service.driver->DriverUnload) service.driver->DriverUnload(service.driver.get());
  service.driver.reset();
  service.unloadPending = false;
}

NTSTATUS SendRequest(_DEVICE_OBJECT* device, UCHAR major, ULONG code, void* buffer, ULONG inputLength,
                     ULONG outputLength, ULONG_PTR* information) {
  IO_STACK_LOCATION stack{};
  stack.MajorFunction = major;
  stack.Parameters.DeviceIoControl.InputBufferLength = inputLength;
  stack.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  stack.Parameters.DeviceIoControl.IoControlCode = code;
  IRP irp{};
  irp.AssociatedIrp.SystemBuffer = buffer;
  irp.CurrentStackLocation = &stack;
  irp.IoStatus.Status = static_cast<NTSTATUS>(0x7EEEEEEE);  // the driver must set it
  const int completedBefore = TheWorld().completions;
  const NTSTATUS answered = device->DriverObject->MajorFunction[major](device, &irp);
  // A request is completed exactly once and answers the status it completed with.
  if (TheWorld().completions != completedBefore + 1 || answered != irp.IoStatus.Status) std::abort();
  if (information) *information = irp.IoStatus.Information;
  return answered;
}

}  // namespace standin

extern "C" {

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  const size_t length = source ? std::wcslen(source) : 0;
  destination->Buffer = const_cast<WCHAR*>(source);
  destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
  destination->MaximumLength = static_cast<USHORT>(source ? (length + 1) * sizeof(WCHAR) : 0);
}

PVOID MmAllocateContiguousMemory(SIZE_T size, PHYSICAL_ADDRESS highestAcceptable) {
  auto& world = TheWorld();
  const uint64_t physical = world.nextContiguous;
  if (world.faults.contiguousAllocation || physical + size > standin::PhysicalMemory::kRamSize ||
      physical + size - 1 > static_cast<uint64_t>(highestAcceptable.QuadPart))
    return nullptr;
  void* address = world.memory.Map(physical, size, false);
  if (!address) return nullptr;
  world.nextContiguous += (size + 0xFFF) & ~uint64_t{0xFFF};
  world.contiguous.push_back({address, size, physical});
  return address;
}

VOID MmFreeContiguousMemory(PVOID base) {
  auto& blocks = TheWorld().contiguous;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->address == base) {
      munmap(it->address, it->size);
      blocks.erase(it);
      return;
    }
  }
  std::abort();  // freeing what was never allocated would crash the system
}

PVOID MmAllocateNonCachedMemory(SIZE_T size) {
  auto& world = TheWorld();
  if (world.faults.nonCachedAllocation) return nullptr;
  // Fresh memory is not cleared: fill it with garbage the caller must clear.
  void* block = std::malloc(size);
  std::memset(block, 0xA5, size);
  world.nonCached[block] = size;
  return block;
}

VOID MmFreeNonCachedMemory(PVOID base, SIZE_T size) {
  auto& blocks = TheWorld().nonCached;
  auto it = blocks.find(base);
  if (it == blocks.end() || it->second != size) std::abort();
  std::free(base);
  blocks.erase(it);
}

PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID base) {
  PHYSICAL_ADDRESS physical{};
  const auto address = reinterpret_cast<uintptr_t>(base);
  for (const auto& block : TheWorld().contiguous) {
    const auto start = reinterpret_cast<uintptr_t>(block.address);
    if (address >= start && address < start + block.size) physical.QuadPart = block.physical + (address - start);
  }
  return physical;
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.createDevice)) return world.faults.createDevice;
  if (extensionSize != 0) return STATUS_INVALID_PARAMETER;  // this layer has no extensions
  for (const auto& existing : world.devices)
    if (standin::Lower(existing->name) == standin::Lower(Text(name))) return STATUS_OBJECT_NAME_COLLISION;
  world.devices.push_back(std::make_unique<_DEVICE_OBJECT>(
      _DEVICE_OBJECT{driver, Text(name), type, characteristics, exclusive != 0, 0}));
  *device = world.devices.back().get();
  driver->DeviceObject = *device;
  return STATUS_SUCCESS;
}

VOID IoDeleteDevice(PDEVICE_OBJECT device) {
  auto& devices = TheWorld().devices;
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    if (it->get() == device) {
      if (device->DriverObject->DeviceObject == device) device->DriverObject->DeviceObject = nullptr;
      devices.erase(it);
      return;
    }
  }
  std::abort();
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.createLink)) return world.faults.createLink;
  if (!world.links.emplace(standin::Lower(Text(link)), Text(deviceName)).second) return STATUS_OBJECT_NAME_COLLISION;
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  return TheWorld().links.erase(standin::Lower(Text(link))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

PEPROCESS IoGetCurrentProcess(void) { return &TheWorld().process; }

VOID IofCompleteRequest(PIRP, int) { ++TheWorld().completions; }

NTSTATUS ZwOpenSection(PHANDLE section, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.openSection)) return world.faults.openSection;
  std::wstring name = Text(attributes->ObjectName);
  const std::wstring wanted = L"\\Device\\PhysicalMemory";
  const bool caseless = (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
  if (caseless ? standin::Lower(name) != standin::Lower(wanted) : name != wanted) return STATUS_OBJECT_NAME_NOT_FOUND;
  *section = reinterpret_cast<HANDLE>(world.nextSection++);
  world.sections.insert(*section);
  return STATUS_SUCCESS;
}

NTSTATUS ZwMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR, SIZE_T,
                            PLARGE_INTEGER sectionOffset, PSIZE_T viewSize, SECTION_INHERIT inherit, ULONG,
                            ULONG protect) {
  auto& world = TheWorld();
  if (!world.sections.count(section) || process != NtCurrentProcess() || inherit != ViewShare)
    return STATUS_INVALID_PARAMETER;
  const uint64_t requested = static_cast<uint64_t>(sectionOffset->QuadPart);
  const uint64_t start = requested & ~(standin::PhysicalMemory::kGranularity - 1);
  const uint64_t size = ((requested + *viewSize - start) + 0xFFF) & ~uint64_t{0xFFF};
  void* address = world.memory.Map(start, size, true);
  if (!address) return STATUS_CONFLICTING_ADDRESSES;
  world.views.push_back({reinterpret_cast<uintptr_t>(address), size, start, protect});
  *base = address;
  sectionOffset->QuadPart = static_cast<LONGLONG>(start);
  *viewSize = size;
  return STATUS_SUCCESS;
}

NTSTATUS ZwUnmapViewOfSection(HANDLE process, PVOID base) {
  if (process != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  auto view = ViewAt(reinterpret_cast<uintptr_t>(base));
  if (view == TheWorld().views.end()) return STATUS_NOT_MAPPED_VIEW;
  munmap(reinterpret_cast<void*>(view->base), view->size);
  TheWorld().views.erase(view);
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) { return TheWorld().sections.erase(handle) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER; }

BOOLEAN Ke386SetIoAccessMap(ULONG mapNumber, PVOID map) {
  if (mapNumber != 1) return FALSE;  // map 0 is the system's all-denying map
  const auto* bytes = static_cast<const uint8_t*>(map);
  TheWorld().ioMaps[mapNumber].assign(bytes, bytes + 8192);
  return TRUE;
}

BOOLEAN Ke386IoSetAccessProcess(PEPROCESS process, ULONG mapNumber) {
  if (mapNumber > 1) return FALSE;
  process->enabledIoMap = mapNumber;
  return TRUE;
}

BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE interfaceType, ULONG, PHYSICAL_ADDRESS busAddress,
                               PULONG addressSpace, PPHYSICAL_ADDRESS translated) {
  // On a PC, PCI and ISA addresses are the processor's own: memory stays memory
  // at the same address, I/O stays a port number.
  if (TheWorld().faults.translation || (interfaceType != PCIBus && interfaceType != Isa && interfaceType != Internal))
    return FALSE;
  if (*addressSpace > 1) return FALSE;
  *translated = busAddress;
  return TRUE;
}

VOID KeStallExecutionProcessor(ULONG microseconds) { TheWorld().stalls.push_back(microseconds); }

}  // extern "C"
