// The stand-in Win32 layer: service control manager, device I/O, module path,
// sleep and the port instructions, over the stand-in kernel's world.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "standin_world.h"
#include "win32_standin.h"

using standin::Lower;
using standin::TheWorld;

namespace {
// Records the error that GetLastError will return and answers FALSE, so each BOOL entry point can
// fail in one statement.
BOOL Fail(DWORD error) {
  TheWorld().lastError = error;
  return FALSE;
}

// Same, but the caller picks the failure value, such as INVALID_HANDLE_VALUE from CreateFileA or a
// null SC_HANDLE from the service calls.
template <typename T>
T Fail(DWORD error, T answer) {
  TheWorld().lastError = error;
  return answer;
}

// Each entry point appends one line here, so tests can check which calls were made and in what
// order.
void Log(const std::string& call) { TheWorld().calls.push_back(call); }

// The system's translation of a kernel status into the error a program sees.
DWORD ErrorFromStatus(NTSTATUS status) {
  switch (static_cast<uint32_t>(status)) {
    case 0xC0000001: return ERROR_GEN_FAILURE;
    case 0xC000000D: return ERROR_INVALID_PARAMETER;
    case 0xC0000010: return ERROR_INVALID_FUNCTION;
    case 0xC0000019: return ERROR_INVALID_ADDRESS;
    case 0xC0000022: return ERROR_ACCESS_DENIED;
    case 0xC000009A: return ERROR_NO_SYSTEM_RESOURCES;
    // Any status not listed above reaches the program as ERROR_MR_MID_NOT_FOUND.
    default: return ERROR_MR_MID_NOT_FOUND;
  }
}

// Linear search over the owned handle objects. A pointer that NewHandle never issued, or one
// already closed, yields null, and callers turn that into ERROR_INVALID_HANDLE.
StandinServiceHandle* Handle(SC_HANDLE handle) {
  for (auto& owned : TheWorld().serviceHandles)
    if (owned.get() == handle) return owned.get();
  return nullptr;
}

standin::Service* ServiceOf(SC_HANDLE handle) {
  StandinServiceHandle* h = Handle(handle);
  // Manager handles name no service, so they never resolve to one. A service erased after its last
  // close also yields null.
  if (!h || h->manager) return nullptr;
  auto it = TheWorld().services.find(h->service);
  return it == TheWorld().services.end() ? nullptr : &it->second;
}

// The world owns the handle object and the SC_HANDLE is its raw pointer. A service handle raises
// the service's count, which CloseServiceHandle lowers. at() throws on an unknown key, so callers
// make sure the key exists first.
SC_HANDLE NewHandle(bool manager, const std::string& service) {
  auto& handles = TheWorld().serviceHandles;
  handles.push_back(std::make_unique<StandinServiceHandle>(StandinServiceHandle{manager, service}));
  if (!manager) ++TheWorld().services.at(service).handles;
  return handles.back().get();
}

// Matches by driver object. Services with no loaded driver are skipped, and null means no service
// owns the device.
standin::Service* ServiceOfDevice(const _DEVICE_OBJECT* device) {
  for (auto& [name, service] : TheWorld().services)
    if (service.driver && service.driver.get() == device->DriverObject) return &service;
  return nullptr;
}

// The rights a desired access asks for, generic rights mapped as for files.
ACCESS_MASK MapGeneric(DWORD desired) {
  // Specific and standard bits pass through, and each generic bit adds its fixed set. For example,
  // GENERIC_READ alone gives rights 0x120089, because the 0x0FFFFFFF mask drops the generic bit
  // itself.
  ACCESS_MASK rights = desired & 0x0FFFFFFF;
  if (desired & GENERIC_READ) rights |= 0x120089;
  if (desired & GENERIC_WRITE) rights |= 0x120116;
  if (desired & GENERIC_EXECUTE) rights |= 0x1200A0;
  if (desired & GENERIC_ALL) rights |= FILE_ALL_ACCESS;
  return rights;
}

// What the device's descriptor grants the program: Everyone and Authenticated
// Users always, Administrators when it runs elevated.
ACCESS_MASK Granted(const _DEVICE_OBJECT& device) {
  const bool administrator = TheWorld().administrator;
  // With no DACL set, the program gets FILE_ALL_ACCESS when elevated and the fixed mask otherwise.
  if (!device.daclSet) return administrator ? FILE_ALL_ACCESS : 0x1200A9;  // the default: everyone reads
  ACCESS_MASK granted = 0;
  // The masks of all matching entries are ORed together. Entries for any other SID add nothing, so
  // a DACL set but empty grants 0.
  for (const StandinAce& ace : device.dacl)
    if (ace.sid == "S-1-1-0" || ace.sid == "S-1-5-11" || (administrator && ace.sid == "S-1-5-32-544"))
      granted |= ace.mask;
  return granted;
}

// A 32-bit port instruction needs its four ports allowed by the process's
// enabled I/O permission map (a set bit denies its port).
bool PortAllowed(uint16_t port) {
  auto& world = TheWorld();
  auto map = world.ioMaps.find(world.process.enabledIoMap);
  // Map id 0 means no map is enabled. An id with no stored map also denies every port.
  if (world.process.enabledIoMap == 0 || map == world.ioMaps.end()) return false;
  // For example, port 0xCF8 checks ports 0xCF8 to 0xCFB, which are bits 0 to 3 of byte 0x19F. Port
  // 0xFFFE would reach 0x10000 and is refused.
  for (unsigned p = port; p < port + 4u; ++p)
    if (p > 0xFFFF || ((map->second[p >> 3] >> (p & 7)) & 1)) return false;
  return true;
}

// The directory part of a Windows path, as the file table keys it.
std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\:");
  if (cut == std::string::npos) return {};
  // "C:\drv\x.sys" gives "c:\drv", and "C:x.sys" gives "c:" because the colon is kept. A bare
  // "x.sys" gives "". World::AddDriverImage cuts paths the same way, so both keys match.
  return Lower(path.substr(0, path[cut] == ':' ? cut + 1 : cut));
}
}  // namespace

DWORD GetLastError() { return TheWorld().lastError; }

// Does not wait. The requested delay appears only in the call log.
void Sleep(DWORD milliseconds) { Log("Sleep " + std::to_string(milliseconds)); }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  const std::string& path = TheWorld().programPath;
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND, DWORD{0});
  if (size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
  // A path of 10 characters with size 5 copies 4 characters and a NUL, then fails returning 5.
  // With size 11 it copies all 10 and returns 10.
  const size_t copied = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), copied);
  buffer[copied] = '\0';
  // A path that does not fit is cut and answers the full buffer size.
  if (copied < path.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  return static_cast<DWORD>(copied);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  const std::string& directory = TheWorld().currentDirectory;
  // A buffer that is too small gets nothing written and sets no error. The return is the size
  // needed, counting the NUL: directory "C:\w" with size 4 returns 5.
  if (directory.size() + 1 > size) return static_cast<DWORD>(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return static_cast<DWORD>(directory.size());
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void*, DWORD disposition, DWORD flags, HANDLE) {
  auto& world = TheWorld();
  char options[80];
  std::snprintf(options, sizeof options, " access=%08x share=%u disposition=%u flags=%08x", access, share, disposition,
                flags);
  Log(std::string("CreateFile ") + name + options);
  const std::string text = name;
  // Only names that start with backslash, backslash, dot, backslash can reach a device. Every
  // other name fails with ERROR_FILE_NOT_FOUND.
  if (text.rfind("\\\\.\\", 0) != 0) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  // "\\.\\LINK" opens the device; "\\.\\LINK\\NAME" a name below it.
  const size_t cut = text.find('\\', 4);
  // For the name \\.\Foo\bar, cut is 7, so link is "Foo" and below is true. For \\.\Foo, link is
  // "Foo" and below is false.
  const std::string link = text.substr(4, cut == std::string::npos ? std::string::npos : cut - 4);
  const bool below = cut != std::string::npos;
  // The link is widened one character at a time, so only ASCII names match. DeviceByLink compares
  // case-insensitively.
  _DEVICE_OBJECT* device = world.DeviceByLink(L"\\DosDevices\\" + std::wstring(link.begin(), link.end()));
  if (!device) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  // A name below a device is the driver's to judge, unless the device asks
  // for secure opens: then its descriptor guards those names too.
  const ACCESS_MASK wanted = MapGeneric(access);
  const bool checked = !below || (device->characteristics & FILE_DEVICE_SECURE_OPEN);
  if (checked && (wanted & ~Granted(*device))) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  // The exclusive check runs after the access check and before IRP_MJ_CREATE, so the driver never
  // sees a second open of an exclusive device.
  if (device->exclusive && device->openHandles > 0) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  const NTSTATUS status = standin::SendRequest(device, IRP_MJ_CREATE, 0, nullptr, 0, 0, nullptr, wanted);
  // If the driver refuses, no handle is counted and its status becomes the program's error.
  if (!NT_SUCCESS(status)) return Fail(ErrorFromStatus(status), INVALID_HANDLE_VALUE);
  ++device->openHandles;
  // Handles are increasing counter values and are never reused. The mapped rights are stored so
  // each later request carries them.
  HANDLE handle = reinterpret_cast<HANDLE>(world.nextFileHandle++);
  world.fileHandles[handle] = {device, wanted};
  return handle;
}

BOOL DeviceIoControl(HANDLE file, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                     LPDWORD returned, void*) {
  auto& world = TheWorld();
  char call[64];
  std::snprintf(call, sizeof call, "DeviceIoControl %08x in=%u out=%u", code, inputSize, outputSize);
  Log(call);
  auto it = world.fileHandles.find(file);
  if (it == world.fileHandles.end()) return Fail(ERROR_INVALID_HANDLE);
  // Buffered requests: one system buffer large enough for either direction.
  // The input is followed by the test's plausible tail, and everything past
  // both lengths is a guard the driver must leave alone.
  constexpr size_t kGuard = 64;
  // With in=8, out=16 and a 4-byte tail, used is max(16, 12) = 16, and the buffer is 80 bytes of
  // 0xCC. With in=8, out=4 and an 8-byte tail, used is 16.
  const size_t used = std::max<size_t>(std::max(inputSize, outputSize), inputSize + world.inputTail.size());
  std::vector<uint8_t> system(used + kGuard, 0xCC);
  if (inputSize) std::memcpy(system.data(), input, inputSize);
  std::copy(world.inputTail.begin(), world.inputTail.end(), system.begin() + inputSize);
  // The tail applies to one request only.
  world.inputTail.clear();
  // The snapshot starts at max(in, out), not at used. Any tail bytes beyond both lengths are
  // therefore guarded too, and a driver that changes them aborts the test.
  const std::vector<uint8_t> guard(system.begin() + static_cast<long>(std::max(inputSize, outputSize)), system.end());
  ULONG_PTR information = 0;
  const NTSTATUS status = standin::SendRequest(it->second.device, IRP_MJ_DEVICE_CONTROL, code, system.data(), inputSize,
                                               outputSize, &information, it->second.access);
  if (information > outputSize) std::abort();  // the driver claimed more than the caller's buffer
  // Bytes written past both lengths land in the system's pool.
  if (!std::equal(guard.begin(), guard.end(), system.begin() + static_cast<long>(std::max(inputSize, outputSize))))
    std::abort();
  // On failure the count is 0 and the output buffer is untouched. On success exactly the reported
  // bytes are copied back from the start of the system buffer.
  if (returned) *returned = static_cast<DWORD>(NT_SUCCESS(status) ? information : 0);
  if (!NT_SUCCESS(status)) return Fail(ErrorFromStatus(status));
  if (information) std::memcpy(output, system.data(), information);
  return TRUE;
}

BOOL CloseHandle(HANDLE file) {
  auto& world = TheWorld();
  Log("CloseHandle device");
  auto it = world.fileHandles.find(file);
  if (it == world.fileHandles.end()) return Fail(ERROR_INVALID_HANDLE);
  // The entry is copied before erase, because erase invalidates it->second.
  const standin::FileHandle handle = it->second;
  _DEVICE_OBJECT* device = handle.device;
  world.fileHandles.erase(it);
  // The last handle of the file goes: cleanup, then close.
  standin::SendRequest(device, IRP_MJ_CLEANUP, 0, nullptr, 0, 0, nullptr, handle.access);
  // Statuses of cleanup and close are ignored, so CloseHandle succeeds for any known handle.
  standin::SendRequest(device, IRP_MJ_CLOSE, 0, nullptr, 0, 0, nullptr, handle.access);
  --device->openHandles;
  // A driver stopped while its device was open unloads with the last close.
  if (standin::Service* service = ServiceOfDevice(device); service && service->unloadPending && device->openHandles == 0)
    standin::UnloadDriver(*service);
  return TRUE;
}

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
  // A non-null machine or database is only tagged "remote" in the log and is not refused.
  Log("OpenSCManager access=" + std::to_string(access) + (machine || database ? " remote" : ""));
  if (!TheWorld().administrator) return Fail(ERROR_ACCESS_DENIED, SC_HANDLE{nullptr});
  // Manager handles carry an empty service name.
  return NewHandle(true, {});
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup, LPDWORD tagId,
                         LPCSTR dependencies, LPCSTR account, LPCSTR password) {
  auto& world = TheWorld();
  Log(std::string("CreateService ") + name + " path=" + binaryPath);
  StandinServiceHandle* h = Handle(manager);
  if (!h || !h->manager) return Fail(ERROR_INVALID_HANDLE, SC_HANDLE{nullptr});
  // A test can force this failure. It is checked after the handle but before the arguments.
  if (world.createServiceError) return Fail(world.createServiceError, SC_HANDLE{nullptr});
  // Any of these optional arguments being non-null fails with ERROR_INVALID_PARAMETER.
  if (loadOrderGroup || tagId || dependencies || account || password) return Fail(ERROR_INVALID_PARAMETER, SC_HANDLE{nullptr});
  // Service keys are lowercase, so names differing only in case collide. The Service keeps the
  // original spelling.
  const std::string key = Lower(name);
  if (world.services.count(key)) return Fail(ERROR_SERVICE_EXISTS, SC_HANDLE{nullptr});
  standin::Service& service = world.services[key];
  service.name = name;
  service.displayName = displayName;
  service.imagePath = binaryPath;
  service.type = serviceType;
  service.startType = startType;
  service.errorControl = errorControl;
  return NewHandle(false, key);
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) {
  Log(std::string("OpenService ") + name);
  StandinServiceHandle* h = Handle(manager);
  if (!h || !h->manager) return Fail(ERROR_INVALID_HANDLE, SC_HANDLE{nullptr});
  // A test can force this failure, ahead of the existence check.
  if (TheWorld().openServiceError) return Fail(TheWorld().openServiceError, SC_HANDLE{nullptr});
  const std::string key = Lower(name);
  if (!TheWorld().services.count(key)) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, SC_HANDLE{nullptr});
  return NewHandle(false, key);
}

BOOL StartServiceA(SC_HANDLE handle, DWORD argumentCount, LPCSTR*) {
  Log("StartService");
  auto& world = TheWorld();
  standin::Service* service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  // The checks run in a fixed order: arguments, delete mark, already running, image directory,
  // image file, and then a null entry point, which gives ERROR_BAD_EXE_FORMAT.
  if (argumentCount) return Fail(ERROR_INVALID_PARAMETER);
  if (service->markedForDelete) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (service->running) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  if (!world.directories.count(DirectoryOf(service->imagePath))) return Fail(ERROR_PATH_NOT_FOUND);
  auto file = world.files.find(Lower(service->imagePath));
  if (file == world.files.end()) return Fail(ERROR_FILE_NOT_FOUND);
  if (!file->second) return Fail(ERROR_BAD_EXE_FORMAT);
  // running is set only after a successful load, so a failed start can be retried.
  const NTSTATUS status = standin::LoadDriver(*service);
  if (!NT_SUCCESS(status)) return Fail(ErrorFromStatus(status));
  service->running = true;
  return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
  Log("ControlService " + std::to_string(control));
  standin::Service* service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (control != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!service->running) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  // A driver with no unload routine cannot be stopped and stays running.
  if (!service->driver->DriverUnload) return Fail(ERROR_INVALID_SERVICE_CONTROL);  // cannot unload
  // The status is filled before any state changes.
  if (status) *status = SERVICE_STATUS{SERVICE_KERNEL_DRIVER, 1, 0, 0, 0, 0, 0};
  service->running = false;
  const _DEVICE_OBJECT* device = service->driver->DeviceObject;
  // Open handles defer the unload until CloseHandle drops the count to zero. Either way the
  // service already reads as stopped.
  if (device && device->openHandles > 0)
    service->unloadPending = true;
  else
    standin::UnloadDriver(*service);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE handle) {
  Log("DeleteService");
  standin::Service* service = ServiceOf(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (service->markedForDelete) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  // This only marks the service. The entry is erased in CloseServiceHandle once it has no handles,
  // is stopped and has no driver.
  service->markedForDelete = true;
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto& world = TheWorld();
  StandinServiceHandle* h = Handle(handle);
  // An unknown handle is logged as "service" before it fails.
  Log(std::string("CloseServiceHandle ") + (h && h->manager ? "manager" : "service"));
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (!h->manager) {
    standin::Service& service = world.services.at(h->service);
    // A service marked for deletion goes once its last handle is closed and it has stopped.
    if (--service.handles == 0 && service.markedForDelete && !service.running && !service.driver)
      world.services.erase(h->service);
  }
  // This frees the handle object, so h dangles from here on.
  std::erase_if(world.serviceHandles, [h](const auto& owned) { return owned.get() == h; });
  return TRUE;
}

uint32_t StandinPortIn32(uint16_t port) {
  auto& world = TheWorld();
  // A denied port counts a fault, reads all ones and touches nothing.
  if (!PortAllowed(port)) {
    ++world.portFaults;
    return 0xFFFFFFFF;
  }
  // Test hooks, when set, replace the PCI configuration model for both reads and writes.
  return world.portRead ? world.portRead(port) : world.pci.PortRead(port);
}

void StandinPortOut32(uint16_t port, uint32_t value) {
  auto& world = TheWorld();
  if (!PortAllowed(port)) {
    ++world.portFaults;
    return;
  }
  if (world.portWrite)
    world.portWrite(port, value);
  else
    world.pci.PortWrite(port, value);
}

bool StandinProcessCanBeGivenPorts() { return TheWorld().bitness == standin::World::Bitness::X86; }
