// The machine behind the stand-in kernel and Win32 layers: physical memory
// with views in this process, the I/O permission maps and ports, the I/O
// manager's devices, links and handles, the service control manager, the
// files on disk, and a log of the calls a test wants to see in order.
// One world per process; each test starts from Reset().
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nt_standin.h"

struct _DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  std::wstring name;
  DEVICE_TYPE type;
  ULONG characteristics;
  bool exclusive;
  int openHandles;
};

struct _EPROCESS {
  ULONG enabledIoMap;  // 0: the process has no I/O permission map
};

// What a service-manager handle stands for: the manager or one service.
struct StandinServiceHandle {
  bool manager;
  std::string service;  // lower-case name
};

namespace standin {

using DriverEntryFunction = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);

// Failures a test can make the kernel report.
struct KernelFaults {
  bool contiguousAllocation = false;
  bool nonCachedAllocation = false;
  NTSTATUS createDevice = STATUS_SUCCESS;
  NTSTATUS createLink = STATUS_SUCCESS;
  NTSTATUS openSection = STATUS_SUCCESS;
  bool translation = false;
};

// Physical address space: RAM from 0, plus device ranges a test adds; all of it
// backed by one shared-memory file, so that a view mapped "into the process" is
// a real mapping that loads and stores reach. Views lie below 2 GiB, as in the
// 32-bit process the driver serves, so their addresses fit its 4-byte answers.
class PhysicalMemory {
 public:
  static constexpr uint64_t kRamSize = 16u << 20;
  static constexpr uint64_t kGranularity = 0x10000;  // view starts are rounded down to this

  PhysicalMemory();
  ~PhysicalMemory();
  void AddRange(uint64_t physical, uint64_t size);

  // Maps [physical, physical + size) shared; 0 when the range is not backed.
  void* Map(uint64_t physical, uint64_t size, bool low);
  uint32_t Read32(uint64_t physical);
  void Write32(uint64_t physical, uint32_t value);

 private:
  struct Range {
    uint64_t physical, size, fileOffset;
  };
  const Range* Find(uint64_t physical, uint64_t size) const;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  std::vector<Range> ranges_;
};

struct View {
  uintptr_t base;  // as mapped (rounded-down start)
  size_t size;
  uint64_t physical;
  ULONG protect;
};

struct KernelBlock {
  void* address;
  size_t size;
  uint64_t physical;
};

struct Service {
  std::string name, displayName, imagePath;
  uint32_t type = 0, startType = 0, errorControl = 0;
  bool running = false;
  bool markedForDelete = false;
  bool unloadPending = false;  // stopped while its device was open
  int handles = 0;
  std::unique_ptr<DRIVER_OBJECT> driver;
};

struct World {
  // ---- kernel ----
  PhysicalMemory memory;
  std::vector<View> views;
  std::vector<KernelBlock> contiguous;
  uint64_t nextContiguous = 0x00200000;
  std::map<void*, size_t> nonCached;
  std::set<HANDLE> sections;
  uintptr_t nextSection = 0x100;
  std::map<ULONG, std::vector<uint8_t>> ioMaps;
  _EPROCESS process{};
  std::vector<ULONG> stalls;
  int completions = 0;
  std::vector<std::unique_ptr<_DEVICE_OBJECT>> devices;
  std::map<std::wstring, std::wstring> links;  // lower-case link name -> device name
  KernelFaults faults;

  // ---- processor ports ----
  std::function<uint32_t(uint16_t)> portRead;
  std::function<void(uint16_t, uint32_t)> portWrite;
  int portFaults = 0;

  // ---- user mode ----
  std::map<std::string, Service> services;  // by lower-case name
  std::map<std::string, DriverEntryFunction> files;  // lower-case path -> driver image (null: other file)
  std::set<std::string> directories;  // lower-case, without a trailing backslash
  std::string programPath = "C:\\Tools\\diag.exe";
  std::string currentDirectory = "C:\\Work";
  bool administrator = true;
  uint32_t createServiceError = 0;  // a failure CreateServiceA reports instead of creating
  uint32_t openServiceError = 0;    // a failure OpenServiceA reports instead of opening
  uint32_t lastError = 0;
  std::map<void*, _DEVICE_OBJECT*> fileHandles;
  uintptr_t nextFileHandle = 0x1000;
  std::vector<std::unique_ptr<StandinServiceHandle>> serviceHandles;
  std::vector<std::string> calls;  // service manager, device and sleep calls in order

  // Puts a driver image file at a Windows path (its directory then exists).
  void AddDriverImage(const std::string& path, DriverEntryFunction entry);
  bool DeviceOpen(const std::wstring& deviceName) const;
  _DEVICE_OBJECT* DeviceByLink(const std::wstring& link);
};

World& TheWorld();
// A fresh world: no drivers, services, files, views or log.
void Reset();

std::string Lower(const std::string& text);
std::wstring Lower(const std::wstring& text);

// The kernel side of the I/O manager and service loader, used by the Win32 side.
NTSTATUS LoadDriver(Service& service);
void UnloadDriver(Service& service);
// Whether a dispatch entry is still the I/O manager's "invalid request" default.
bool IsDefaultDispatch(PDRIVER_DISPATCH dispatch);
NTSTATUS SendRequest(_DEVICE_OBJECT* device, UCHAR major, ULONG code, void* buffer, ULONG inputLength,
                     ULONG outputLength, ULONG_PTR* information);

}  // namespace standin
