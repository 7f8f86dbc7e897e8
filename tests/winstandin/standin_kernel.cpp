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
// Copies exactly Length bytes' worth of characters, so no terminator is needed. A null string or
// null buffer gives an empty name.
std::wstring Text(const UNICODE_STRING* text) {
  return text && text->Buffer ? std::wstring(text->Buffer, text->Length / sizeof(WCHAR)) : std::wstring();
}

// LoadDriver installs this routine for every major code a driver leaves unset. It completes the
// request itself, so SendRequest's single-completion check still holds, and IsDefaultDispatch
// identifies it by address.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// The view of the current process that contains the address, if any.
std::vector<standin::View>::iterator ViewAt(uintptr_t address) {
  // Only views mapped into the process that is current now can match. Each view covers the
  // half-open range [base, base + size).
  auto& views = TheWorld().views;
  for (auto it = views.begin(); it != views.end(); ++it)
    if (it->process == TheWorld().current && address >= it->base && address < it->base + it->size) return it;
  return views.end();
}

// The well-known SIDs as NT lays them out: revision, count, authority, sub-authorities.
struct Sid {
  // This is the NT SID layout: revision, sub-authority count, a 6-byte authority, then up to two
  // 32-bit sub-authorities. The 8 header bytes keep subAuthority aligned without padding.
  UCHAR revision, count, authority[6];
  ULONG subAuthority[2];
};
// Revision 1, authority 5, sub-authority 18: SidText renders this as S-1-5-18.
Sid localSystem{1, 1, {0, 0, 0, 0, 0, 5}, {18, 0}};
// Two sub-authorities make this 16 bytes long, and SidText renders it as S-1-5-32-544.
Sid administrators{1, 2, {0, 0, 0, 0, 0, 5}, {32, 544}};
SE_EXPORTS exports{&localSystem, &administrators};

// The length is the 8-byte header plus 4 bytes per sub-authority, so localSystem is 12 bytes and
// administrators is 16.
ULONG SidLength(const void* sid) { return 8 + 4 * static_cast<const UCHAR*>(sid)[1]; }

std::string SidText(const UCHAR* sid) {
  // Only the last authority byte is printed, which renders authorities below 256 correctly, such
  // as 5.
  std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(sid[7]);
  for (int i = 0; i < sid[1]; ++i) {
    ULONG sub;
    std::memcpy(&sub, sid + 8 + 4 * i, 4);
    text += "-" + std::to_string(sub);
  }
  return text;
}

// An access-allowed ACE: type, flags, size, mask, then the SID.
constexpr ULONG kAceHeader = 8;
}  // namespace

// Exported with C linkage so the driver reads the same SeExports the header declares.
PSE_EXPORTS SeExports = &exports;

namespace standin {

bool IsDefaultDispatch(PDRIVER_DISPATCH dispatch) { return dispatch == InvalidDeviceRequest; }

// Builds a fresh driver object whose every major code starts on the default handler. It then calls
// the entry routine registered for the service's lowercased image path; files.at throws if none
// was registered. On failure the object is destroyed and service.driver is left as it was.
NTSTATUS LoadDriver(Service& service) {
  World& world = TheWorld();
  auto driver = std::make_unique<DRIVER_OBJECT>();
  driver->DeviceObject = nullptr;
  driver->DriverUnload = nullptr;
  for (auto& entry : driver->MajorFunction) entry = InvalidDeviceRequest;
  std::wstring key = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" +
                     std::wstring(service.name.begin(), service.name.end());
  // Length and MaximumLength are both the byte count, with no terminator. The buffer belongs to
  // `key`, so it is valid only during the entry call.
  UNICODE_STRING registryPath{static_cast<USHORT>(key.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(key.size() * sizeof(WCHAR)), key.data()};
  const NTSTATUS status = world.files.at(Lower(service.imagePath))(driver.get(), &registryPath);
  if (!NT_SUCCESS(status)) return status;
  service.driver = std::move(driver);
  return STATUS_SUCCESS;
}

// Calls the driver's unload routine only if it set one, then destroys the driver object and clears
// the pending-unload flag.
void UnloadDriver(Service& service) {
  if (service.driver && service.driver->DriverUnload) service.driver->DriverUnload(service.driver.get());
  service.driver.reset();
  service.unloadPending = false;
}

// Builds the IRP and its single stack location on the stack, as a user-mode request through a
// handle with handleAccess. The dispatch routine must finish with both objects before it returns.
NTSTATUS SendRequest(_DEVICE_OBJECT* device, UCHAR major, ULONG code, void* buffer, ULONG inputLength,
                     ULONG outputLength, ULONG_PTR* information, ACCESS_MASK handleAccess) {
  IO_STACK_LOCATION stack{};
  stack.MajorFunction = major;
  stack.Parameters.DeviceIoControl.InputBufferLength = inputLength;
  stack.Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  stack.Parameters.DeviceIoControl.IoControlCode = code;
  IRP irp{};
  irp.AssociatedIrp.SystemBuffer = buffer;
  irp.CurrentStackLocation = &stack;
  irp.RequestorMode = UserMode;
  irp.StandinHandleAccess = handleAccess;
  // This sentinel status makes a dispatch routine that never sets IoStatus.Status fail the check
  // below, unless the routine happens to return the sentinel itself.
  irp.IoStatus.Status = static_cast<NTSTATUS>(0x7EEEEEEE);  // the driver must set it
  const int completedBefore = TheWorld().completions;
  // Dispatches through the driver's table, so majors the driver did not claim reach
  // InvalidDeviceRequest.
  const NTSTATUS answered = device->DriverObject->MajorFunction[major](device, &irp);
  // A request is completed exactly once and answers the status it completed
  // with, and it holds no lock when it returns.
  if (TheWorld().completions != completedBefore + 1 || answered != irp.IoStatus.Status) std::abort();
  if (TheWorld().mutexesHeld != 0) std::abort();
  // Information is read after completion, when the driver has set how many bytes it returned.
  if (information) *information = irp.IoStatus.Information;
  return answered;
}

}  // namespace standin

extern "C" {

// Points at the source without copying it. For L"ab", Length is 2 * sizeof(WCHAR) and
// MaximumLength is 3 * sizeof(WCHAR); a null source gives zero lengths and a null buffer.
VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  const size_t length = source ? std::wcslen(source) : 0;
  destination->Buffer = const_cast<WCHAR*>(source);
  destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
  destination->MaximumLength = static_cast<USHORT>(source ? (length + 1) * sizeof(WCHAR) : 0);
}

// Allocates from a bump pointer that only grows, so freed physical ranges are never handed out
// again. The request fails on an injected fault, on running past the simulated RAM, or when its
// last byte, physical + size - 1, lies above highestAcceptable.
PVOID MmAllocateContiguousMemory(SIZE_T size, PHYSICAL_ADDRESS highestAcceptable) {
  auto& world = TheWorld();
  const uint64_t physical = world.nextContiguous;
  if (world.faults.contiguousAllocation || physical + size > standin::PhysicalMemory::kRamSize ||
      physical + size - 1 > static_cast<uint64_t>(highestAcceptable.QuadPart))
    return nullptr;
  void* address = world.memory.Map(physical, size, false);
  if (!address) return nullptr;
  // Advances by whole 4 KiB pages, so a 0x1800-byte block moves the next allocation on by 0x2000.
  world.nextContiguous += (size + 0xFFF) & ~uint64_t{0xFFF};
  world.contiguous.push_back({address, size, physical});
  return address;
}

// Before unmapping, counts each physical-memory view that still overlaps the block, so tests can
// catch memory freed while mapped. Freeing a pointer that is not a live block aborts.
VOID MmFreeContiguousMemory(PVOID base) {
  auto& blocks = TheWorld().contiguous;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    if (it->address == base) {
      for (const standin::View& view : TheWorld().views)
        if (view.physical < it->physical + it->size && it->physical < view.physical + view.size)
          ++TheWorld().freedWhileViewed;
      munmap(it->address, it->size);
      blocks.erase(it);
      return;
    }
  }
  std::abort();  // freeing what was never allocated would crash the system
}

// Every block is recorded with its size, so that MmFreeNonCachedMemory can insist on the same size
// when the block is freed.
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
  // Aborts unless the pointer is a live non-cached block and the size matches the one it was
  // allocated with.
  if (it == blocks.end() || it->second != size) std::abort();
  std::free(base);
  blocks.erase(it);
}

// Finds the contiguous block holding the address and adds the offset. For a block at physical
// 0x1000, the address 0x10 bytes into it gives 0x1010.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID base) {
  PHYSICAL_ADDRESS physical{};
  const auto address = reinterpret_cast<uintptr_t>(base);
  for (const auto& block : TheWorld().contiguous) {
    const auto start = reinterpret_cast<uintptr_t>(block.address);
    if (address >= start && address < start + block.size) physical.QuadPart = block.physical + (address - start);
  }
  return physical;
}

// RAM is a single range starting at physical 0 and running kRamSize bytes. The array is entered in
// the pool map so that only ExFreePool releases it.
PPHYSICAL_MEMORY_RANGE MmGetPhysicalMemoryRanges(void) {
  // One range of RAM, then the all-zero entry that ends the list.
  auto* ranges = static_cast<PPHYSICAL_MEMORY_RANGE>(std::calloc(2, sizeof(PHYSICAL_MEMORY_RANGE)));
  ranges[0].NumberOfBytes.QuadPart = standin::PhysicalMemory::kRamSize;
  TheWorld().pool[ranges] = 2 * sizeof(PHYSICAL_MEMORY_RANGE);
  return ranges;
}

// Only blocks this layer handed out as pool can be freed; any other pointer aborts.
VOID ExFreePool(PVOID block) {
  if (!TheWorld().pool.erase(block)) std::abort();
  std::free(block);
}

// Only revision 1 is accepted. The descriptor starts with no owner, group or ACLs.
NTSTATUS RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision) {
  if (revision != SECURITY_DESCRIPTOR_REVISION) return STATUS_UNSUCCESSFUL;
  *descriptor = SECURITY_DESCRIPTOR{};
  descriptor->Revision = static_cast<UCHAR>(revision);
  return STATUS_SUCCESS;
}

// The length must hold at least the 8-byte header and fit AclSize's 16 bits. A fresh ACL has no
// ACEs.
NTSTATUS RtlCreateAcl(PACL acl, ULONG length, ULONG revision) {
  if (length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) return STATUS_INVALID_PARAMETER;
  *acl = ACL{static_cast<UCHAR>(revision), 0, static_cast<USHORT>(length), 0, 0};
  return STATUS_SUCCESS;
}

// Finds the end of the ACEs by walking their little-endian size fields at bytes 2 and 3. The new
// ACE must then fit within AclSize. For example, after a local-system ACE of 8 + 12 = 20 bytes,
// used is 28, and an administrators ACE adds 24 more.
NTSTATUS RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid) {
  auto* bytes = reinterpret_cast<UCHAR*>(acl);
  ULONG used = sizeof(ACL);
  for (int i = 0; i < acl->AceCount; ++i) used += bytes[used + 2] | (bytes[used + 3] << 8);
  const ULONG size = kAceHeader + SidLength(sid);
  // A revision mismatch reports the same status as running out of room.
  if (revision != acl->AclRevision || used + size > acl->AclSize) return STATUS_INSUFFICIENT_RESOURCES;
  UCHAR* ace = bytes + used;
  ace[0] = 0;  // access allowed
  ace[1] = 0;
  ace[2] = static_cast<UCHAR>(size);
  ace[3] = static_cast<UCHAR>(size >> 8);
  std::memcpy(ace + 4, &mask, 4);
  std::memcpy(ace + kAceHeader, sid, SidLength(sid));
  ++acl->AceCount;
  return STATUS_SUCCESS;
}

// Setting the DACL replaces Control outright, and the defaulted flag is ignored.
NTSTATUS RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL dacl, BOOLEAN) {
  descriptor->Control = present ? 0x0004 : 0;  // SE_DACL_PRESENT
  descriptor->Dacl = present ? dacl : nullptr;
  return STATUS_SUCCESS;
}

// Accepts only a device created through IoCreateDevice, a DACL change, and a present DACL. It then
// rebuilds the device's DACL as SID text and mask pairs and records whether the DACL was set as
// protected.
NTSTATUS ObSetSecurityObjectByPointer(PVOID object, SECURITY_INFORMATION information,
                                      PSECURITY_DESCRIPTOR descriptor) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.setSecurity)) return world.faults.setSecurity;
  _DEVICE_OBJECT* device = nullptr;
  for (auto& d : world.devices)
    if (d.get() == object) device = d.get();
  if (!device || !(information & DACL_SECURITY_INFORMATION) || !(descriptor->Control & 0x0004))
    return STATUS_INVALID_PARAMETER;
  device->dacl.clear();
  if (const PACL acl = descriptor->Dacl) {
    const auto* bytes = reinterpret_cast<const UCHAR*>(acl);
    ULONG at = sizeof(ACL);
    for (int i = 0; i < acl->AceCount; ++i) {
      ACCESS_MASK mask;
      std::memcpy(&mask, bytes + at + 4, 4);
      // Only type 0, access-allowed, ACEs are kept. Every ACE is still stepped over by its size
      // field.
      if (bytes[at] == 0) device->dacl.push_back({SidText(bytes + at + kAceHeader), mask});
      at += bytes[at + 2] | (bytes[at + 3] << 8);
    }
  }
  device->daclSet = true;
  device->daclProtected = (information & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  return STATUS_SUCCESS;
}

// Kernel-mode requests are never checked. A user-mode request needs read data rights for read
// access and write data rights for write access on the handle it came through.
NTSTATUS IoValidateDeviceIoControlAccess(PIRP irp, ULONG requiredAccess) {
  if (irp->RequestorMode == KernelMode) return STATUS_SUCCESS;
  const ACCESS_MASK granted = irp->StandinHandleAccess;
  if ((requiredAccess & FILE_READ_ACCESS) && !(granted & FILE_READ_DATA)) return STATUS_ACCESS_DENIED;
  if ((requiredAccess & FILE_WRITE_ACCESS) && !(granted & FILE_WRITE_DATA)) return STATUS_ACCESS_DENIED;
  return STATUS_SUCCESS;
}

// References are counted per object. A count that drops back to zero removes its entry, so any
// entry left over is an unbalanced reference.
VOID ObfReferenceObject(PVOID object) { ++TheWorld().references[object]; }

VOID ObfDereferenceObject(PVOID object) {
  auto& references = TheWorld().references;
  auto it = references.find(object);
  if (it == references.end()) std::abort();  // dereferencing what was never referenced
  if (--it->second == 0) references.erase(it);
}

// Records the previous process in the caller's state and switches the current process. Views and
// I/O maps then belong to the attached process until the detach.
VOID KeStackAttachProcess(PKPROCESS process, PKAPC_STATE state) {
  // A thread that owns a mutex must not attach (the system stops with
  // INVALID_PROCESS_ATTACH_ATTEMPT).
  if (TheWorld().mutexesHeld != 0) std::abort();
  state->StandinPrevious = TheWorld().current;
  TheWorld().current = process;
}

VOID KeUnstackDetachProcess(PKAPC_STATE state) { TheWorld().current = state->StandinPrevious; }

VOID KeInitializeMutex(PKMUTEX mutex, ULONG) { mutex->StandinOwned = 0; }

// Only mutexes are waited on. With one thread, a second acquisition of an owned mutex aborts, and
// mutexesHeld counts the mutexes held across all of them.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER) {
  auto* mutex = static_cast<PKMUTEX>(object);
  if (mutex->StandinOwned) std::abort();  // one thread here: waiting would never end
  mutex->StandinOwned = 1;
  ++TheWorld().mutexesHeld;
  return STATUS_SUCCESS;
}

LONG KeReleaseMutex(PKMUTEX mutex, BOOLEAN) {
  // Releasing a mutex nobody owns aborts, which keeps mutexesHeld from going negative.
  if (!mutex->StandinOwned) std::abort();
  mutex->StandinOwned = 0;
  --TheWorld().mutexesHeld;
  return 0;
}

// Offset and length must stay within the 256-byte configuration space. Each byte comes from its
// dword shifted by its position, so offset 0x3D, length 1 reads dword 15 shifted right by 8.
ULONG HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length) {
  if (type != PCIConfiguration || bus > 255 || offset + length > 256) return 0;
  PCI_SLOT_NUMBER number;
  number.u.AsULONG = slot;
  const int devfn = static_cast<int>((number.u.bits.DeviceNumber << 3) | number.u.bits.FunctionNumber);
  const auto& pci = TheWorld().pci;
  // An empty slot answers the invalid vendor ID in two bytes.
  if ((pci.Read(static_cast<int>(bus), devfn, 0) & 0xFFFF) == 0xFFFF) {
    if (offset == 0 && length >= 2) std::memset(buffer, 0xFF, 2);
    return offset == 0 && length >= 2 ? 2 : 0;
  }
  auto* bytes = static_cast<UCHAR*>(buffer);
  for (ULONG i = 0; i < length; ++i)
    bytes[i] = static_cast<UCHAR>(pci.Read(static_cast<int>(bus), devfn, static_cast<int>((offset + i) / 4)) >>
                                  (8 * ((offset + i) % 4)));
  return length;
}

// Reads each dword the range touches, merges in the new bytes and writes that dword once. Offset 6
// with length 4 therefore rewrites dwords 1 and 2. An empty slot takes no writes and returns 0.
ULONG HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length) {
  if (type != PCIConfiguration || bus > 255 || offset + length > 256) return 0;
  PCI_SLOT_NUMBER number;
  number.u.AsULONG = slot;
  const int devfn = static_cast<int>((number.u.bits.DeviceNumber << 3) | number.u.bits.FunctionNumber);
  auto& pci = TheWorld().pci;
  if ((pci.Read(static_cast<int>(bus), devfn, 0) & 0xFFFF) == 0xFFFF) return 0;
  const auto* bytes = static_cast<const UCHAR*>(buffer);
  // Whole dwords, as configuration cycles are: each touched dword read, merged and written once.
  for (ULONG dword = offset / 4; dword <= (offset + length - 1) / 4; ++dword) {
    uint32_t value = pci.Read(static_cast<int>(bus), devfn, static_cast<int>(dword));
    for (ULONG i = 0; i < 4; ++i) {
      const ULONG at = dword * 4 + i;
      if (at >= offset && at < offset + length)
        value = (value & ~(0xFFu << (8 * i))) | (static_cast<uint32_t>(bytes[at - offset]) << (8 * i));
    }
    pci.Write(static_cast<int>(bus), devfn, static_cast<int>(dword), value);
  }
  return length;
}

// Fails on an injected fault, a non-zero extension size, or a name already taken when compared
// case-insensitively. The driver's DeviceObject then points at the newest device.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.createDevice)) return world.faults.createDevice;
  if (extensionSize != 0) return STATUS_INVALID_PARAMETER;  // this layer has no extensions
  for (const auto& existing : world.devices)
    if (standin::Lower(existing->name) == standin::Lower(Text(name))) return STATUS_OBJECT_NAME_COLLISION;
  world.devices.push_back(std::make_unique<_DEVICE_OBJECT>(
      _DEVICE_OBJECT{driver, Text(name), type, characteristics, exclusive != 0, 0, false, false, {}}));
  *device = world.devices.back().get();
  driver->DeviceObject = *device;
  return STATUS_SUCCESS;
}

// If the deleted device is the one its driver points at, that pointer is cleared. Deleting an
// unknown device aborts.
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

// Link names are stored lowercased, so they collide and are deleted case-insensitively, while the
// target name is kept as given.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.createLink)) return world.faults.createLink;
  if (!world.links.emplace(standin::Lower(Text(link)), Text(deviceName)).second) return STATUS_OBJECT_NAME_COLLISION;
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  return TheWorld().links.erase(standin::Lower(Text(link))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

PEPROCESS IoGetCurrentProcess(void) { return TheWorld().current; }

// Completion only counts. SendRequest compares the count before and after dispatch to require
// exactly one completion.
VOID IofCompleteRequest(PIRP, int) { ++TheWorld().completions; }

// A handle opened without OBJ_KERNEL_HANDLE is counted as a handle in the process even when the
// name lookup then fails. Only \Device\PhysicalMemory opens, and the match is case-sensitive
// unless OBJ_CASE_INSENSITIVE is set. Handles are sequence numbers from nextSection.
NTSTATUS ZwOpenSection(PHANDLE section, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  auto& world = TheWorld();
  if (!NT_SUCCESS(world.faults.openSection)) return world.faults.openSection;
  if (!(attributes->Attributes & OBJ_KERNEL_HANDLE)) ++world.sectionHandlesInProcess;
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
  if (!world.sections.count(section) || process != NtCurrentProcess() || (inherit != ViewShare && inherit != ViewUnmap))
    return STATUS_INVALID_PARAMETER;
  const uint64_t requested = static_cast<uint64_t>(sectionOffset->QuadPart);
  // The start is rounded down to the allocation granularity. The size then runs from that start to
  // the requested end, rounded up to 4 KiB, so a 0x445-byte span becomes 0x1000.
  const uint64_t start = requested & ~(standin::PhysicalMemory::kGranularity - 1);
  const uint64_t size = ((requested + *viewSize - start) + 0xFFF) & ~uint64_t{0xFFF};
  // A page the kernel maps cached is never mapped uncached besides: x86 does
  // not allow two mappings of one page to disagree about caching.
  if (protect & PAGE_NOCACHE)
    for (const standin::KernelBlock& block : world.contiguous)
      if (start < block.physical + block.size && block.physical < start + size) return STATUS_CONFLICTING_ADDRESSES;
  void* address = world.memory.Map(start, size, true);
  if (!address) return STATUS_CONFLICTING_ADDRESSES;
  world.views.push_back({reinterpret_cast<uintptr_t>(address), size, start, protect, world.current, inherit});
  *base = address;
  // Writes back the aligned start and rounded size, so the caller learns what was actually mapped.
  sectionOffset->QuadPart = static_cast<LONGLONG>(start);
  *viewSize = size;
  return STATUS_SUCCESS;
}

// Any address inside a view finds that view through ViewAt, not only its base. An injected fault
// applies only after the process handle has passed its check.
NTSTATUS ZwUnmapViewOfSection(HANDLE process, PVOID base) {
  if (process != NtCurrentProcess()) return STATUS_INVALID_PARAMETER;
  if (!NT_SUCCESS(TheWorld().faults.unmapView)) return TheWorld().faults.unmapView;
  auto view = ViewAt(reinterpret_cast<uintptr_t>(base));
  if (view == TheWorld().views.end()) return STATUS_NOT_MAPPED_VIEW;
  munmap(reinterpret_cast<void*>(view->base), view->size);
  TheWorld().views.erase(view);
  return STATUS_SUCCESS;
}

// Only open section handles close; any other handle, including one already closed, is refused.
NTSTATUS ZwClose(HANDLE handle) { return TheWorld().sections.erase(handle) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER; }

BOOLEAN Ke386SetIoAccessMap(ULONG mapNumber, PVOID map) {
  if (mapNumber != 1) return FALSE;  // map 0 is the system's all-denying map
  const auto* bytes = static_cast<const uint8_t*>(map);
  // Copies all 8192 bytes of the caller's map, so later changes to the caller's buffer do not
  // reach the recorded map.
  TheWorld().ioMaps[mapNumber].assign(bytes, bytes + 8192);
  return TRUE;
}

// Selects map 0 or 1 for the process; any other number is refused and leaves the process
// unchanged.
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
  // An accepted address comes back unchanged, and *addressSpace is left as the caller gave it.
  if (*addressSpace > 1) return FALSE;
  *translated = busAddress;
  return TRUE;
}

// Returns at once. Tests read the recorded durations from stalls.
VOID KeStallExecutionProcessor(ULONG microseconds) { TheWorld().stalls.push_back(microseconds); }

}  // extern "C"
