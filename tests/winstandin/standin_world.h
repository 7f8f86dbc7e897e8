// The machine behind the stand-in kernel and Win32 layers: physical memory
// with views in this process, the I/O permission maps and ports, the I/O
// manager's devices, links and handles, the service control manager, the
// files on disk, and a log of the calls a test wants to see in order.
// One world per process; each test starts from Reset().
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nt_standin.h"

// An access-allowed entry of a device's DACL: a SID as text ("S-1-5-18") and its rights.
struct StandinAce {
  std::string sid;
  ACCESS_MASK mask;
  bool operator==(const StandinAce&) const = default;
};

struct _DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  std::wstring name;
  DEVICE_TYPE type;
  ULONG characteristics;
  bool exclusive;
  int openHandles;
  // The DACL a driver set; without one the system's default descriptor for
  // devices applies (everyone reads, administrators and SYSTEM may do anything).
  bool daclSet = false;
  bool daclProtected = false;
  std::vector<StandinAce> dacl;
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
  NTSTATUS setSecurity = STATUS_SUCCESS;
  NTSTATUS createLink = STATUS_SUCCESS;
  NTSTATUS openSection = STATUS_SUCCESS;
  NTSTATUS unmapView = STATUS_SUCCESS;
  bool translation = false;
};

// PCI configuration space of the machine, reached by the HAL and by ports
// 0xCF8/0xCFC alike. BARs behave as the hardware's: the bits below a BAR's
// size read as zero whatever is written, so writing all ones reads back its
// size, and its low flag bits are read-only.
class PciConfiguration {
 public:
  struct Function {
    std::array<uint32_t, 64> dwords{};
    std::array<uint64_t, 6> barSizes{};  // 0: not implemented; a 64-bit BAR's at its low index
  };

  // Function bus:device.function with its ID dword, class dword and header type
  // (bit 7: more functions); answered so that a test can give it BARs.
  Function& Add(int bus, int device, int function, uint32_t id, uint32_t classDword, uint8_t headerType = 0);
  // BAR `index` decodes `size` bytes (a power of two) at `base`. `flags` are
  // its low bits: 1 an I/O BAR, 4 a 64-bit memory BAR (which takes index + 1
  // too), 8 prefetchable.
  static void SetBar(Function& function, int index, uint64_t base, uint64_t size, uint32_t flags = 0);
  Function* Find(int bus, int device, int function);

  uint32_t Read(int bus, int devfn, int dword) const;
  void Write(int bus, int devfn, int dword, uint32_t value);
  uint32_t PortRead(uint16_t port) const;
  void PortWrite(uint16_t port, uint32_t value);

  // Memory BARs written while their function decoded memory: the function
  // would have answered at whatever address the BAR held meanwhile.
  int writesWhileDecoding = 0;

 private:
  static int Key(int bus, int devfn) { return (bus << 8) | devfn; }
  std::map<int, Function> functions_;
  uint32_t address_ = 0;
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
  _EPROCESS* process;
  SECTION_INHERIT inherit;
};

// Memory the kernel allocated; its own mapping is cached.
struct KernelBlock {
  void* address;
  size_t size;
  uint64_t physical;
};

// A handle to a device: the device and the access it was granted.
struct FileHandle {
  _DEVICE_OBJECT* device;
  ACCESS_MASK access;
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
  int sectionHandlesInProcess = 0;  // opened without OBJ_KERNEL_HANDLE: the process could use them
  int freedWhileViewed = 0;         // contiguous blocks freed while a process still had a view of them
  std::map<void*, size_t> pool;
  std::map<void*, int> references;  // objects the driver referenced, and how often
  int mutexesHeld = 0;
  std::map<ULONG, std::vector<uint8_t>> ioMaps;
  _EPROCESS process{};       // the program
  _EPROCESS otherProcess{};  // another process, to which a handle may be passed
  _EPROCESS* current = &process;
  PciConfiguration pci;
  std::vector<ULONG> stalls;
  int completions = 0;
  std::vector<std::unique_ptr<_DEVICE_OBJECT>> devices;
  std::map<std::wstring, std::wstring> links;  // lower-case link name -> device name
  KernelFaults faults;

  // ---- processor ports ----
  std::function<uint32_t(uint16_t)> portRead;
  std::function<void(uint16_t, uint32_t)> portWrite;  // both unset: ports 0xCF8/0xCFC reach `pci`
  int portFaults = 0;

  // ---- user mode ----
  std::map<std::string, Service> services;  // by lower-case name
  std::map<std::string, DriverEntryFunction> files;  // lower-case path -> driver image (null: other file)
  std::set<std::string> directories;  // lower-case, without a trailing backslash
  std::string programPath = "C:\\Tools\\diag.exe";
  std::string currentDirectory = "C:\\Work";
  bool administrator = true;  // the program runs elevated, as a member of Administrators
  // The Windows the program runs on: a 32-bit process on 32-bit x86 Windows,
  // a 32-bit process on 64-bit Windows, or a 64-bit process.
  enum class Bitness { X86, X86OnX64, X64 } bitness = Bitness::X86;
  // Bytes that follow a request's input in its system buffer (as a longer
  // request would have left them), so that a driver reading past the input
  // length finds plausible values instead of an error; used by one request.
  std::vector<uint8_t> inputTail;
  uint32_t createServiceError = 0;  // a failure CreateServiceA reports instead of creating
  uint32_t openServiceError = 0;    // a failure OpenServiceA reports instead of opening
  uint32_t lastError = 0;
  std::map<void*, FileHandle> fileHandles;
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
                     ULONG outputLength, ULONG_PTR* information, ACCESS_MASK handleAccess);

}  // namespace standin
