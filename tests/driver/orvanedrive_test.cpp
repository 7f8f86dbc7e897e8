// OrvaneDrive's own code, built against the stand-in NT kernel and driven as
// the program drives it: through the service manager and device I/O.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

#include "orvanedrive_ioctl.h"
#include "winstandin/standin_fixture.h"

namespace {

// Each test starts after PresentWindowDevice and StartDriverService, with a read-write handle open
// in device. world() holds the kernel state the assertions inspect.
class OrvaneDrive : public StandinWindows {
 protected:
  void SetUp() override {
    StandinWindows::SetUp();
    PresentWindowDevice();
    StartDriverService();
    device = Open();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }

  // Share mode is 0. The device allows one handle at a time, so while device is open any other
  // Open fails.
  static HANDLE Open(const char* name = "\\\\.\\OrvaneDrive", DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Resets device so a closed handle is never sent requests or closed twice.
  void Close() {
    CloseHandle(device);
    device = INVALID_HANDLE_VALUE;
  }

  // Stops the driver as the program does at exit (the device closed first).
  void StopDriver() {
    // A failed stop is recorded by the expectation on ControlService without ending the test.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE handle = OpenServiceA(manager, "OrvaneDrive", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(handle, SERVICE_CONTROL_STOP, &status));
    CloseServiceHandle(handle);
    CloseServiceHandle(manager);
  }

  struct Answer {
    bool ok;
    DWORD error;  // GetLastError() after a failure
    DWORD returned;
  };

  // returned starts nonzero, so a check for 0 shows the call itself wrote the count. GetLastError
  // is read only after a failure, when it holds the call's error.
  Answer Send(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize) {
    DWORD returned = 0xDEAD;
    // DeviceIoControl takes a non-const input pointer, hence the const_cast; the buffer is only
    // read.
    BOOL ok = DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output, outputSize, &returned, nullptr);
    return {ok != 0, ok ? 0 : GetLastError(), returned};
  }

  // Splits the 64-bit address into low and high 32-bit halves, with bus 0. For example,
  // 0x200000000 gives low 0 and high 2.
  static MapMemoryRequest Request(uint64_t address, uint32_t length, uint32_t space = ORVANE_MEMORY_SPACE) {
    return {ORVANE_PCI_BUS_INTERFACE, 0, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), space,
            length};
  }

  // Widens a 32-bit address reported by the driver into a pointer the test can read and write
  // through.
  static uint8_t* Pointer(uint32_t address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

  // The services map is keyed by the lower-case name, although the service is created as
  // "OrvaneDrive".
  standin::Service& service() { return world().services.at("orvanedrive"); }

  HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(OrvaneDrive, LoadCreatesTheExclusiveDeviceItsLinkAndBothMemoryBlocks) {
  // Loading creates exactly one device object.
  ASSERT_EQ(world().devices.size(), 1u);
  const _DEVICE_OBJECT& object = *world().devices[0];
  EXPECT_EQ(object.name, L"\\Device\\OrvaneDrive");
  EXPECT_EQ(object.type, 0x8000u);
  EXPECT_EQ(object.characteristics, FILE_DEVICE_SECURE_OPEN);
  EXPECT_TRUE(object.exclusive);
  // Only SYSTEM and Administrators, whatever the directory above would pass on.
  EXPECT_TRUE(object.daclSet);
  EXPECT_TRUE(object.daclProtected);
  EXPECT_EQ(object.dacl, (std::vector<StandinAce>{{"S-1-5-18", FILE_ALL_ACCESS}, {"S-1-5-32-544", FILE_ALL_ACCESS}}));
  // The link name is looked up in lower case and points at the device's name.
  EXPECT_EQ(world().links.at(L"\\dosdevices\\orvanedrive"), L"\\Device\\OrvaneDrive");

  // One 64 KiB contiguous block, the size the DMA block reports, and one 8192-byte non-cached
  // block holding one bit per I/O port: 8192 × 8 = 65,536.
  ASSERT_EQ(world().contiguous.size(), 1u);
  EXPECT_EQ(world().contiguous[0].size, 0x10000u);
  ASSERT_EQ(world().nonCached.size(), 1u);
  EXPECT_EQ(world().nonCached.begin()->second, 8192u);

  PDRIVER_OBJECT driver = service().driver.get();
  EXPECT_NE(driver->DriverUnload, nullptr);
  // The four handled major functions have the driver's own routines, while read keeps the default
  // dispatch.
  for (int major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE, IRP_MJ_DEVICE_CONTROL})
    EXPECT_FALSE(standin::IsDefaultDispatch(driver->MajorFunction[major])) << major;
  EXPECT_TRUE(standin::IsDefaultDispatch(driver->MajorFunction[IRP_MJ_READ]));
}

TEST_F(OrvaneDrive, OnlySystemAndAdministratorsOpenTheDeviceOrNamesBelowIt) {
  // The fixture's handle is closed first, because the device takes one handle at a time.
  Close();
  struct Case {
    const char* name;
    bool administrator;
    bool opens;
  };
  const Case cases[] = {
      {"\\\\.\\OrvaneDrive", true, true},
      {"\\\\.\\OrvaneDrive", false, false},
      {"\\\\.\\OrvaneDrive\\anything", false, false},
  };
  for (const Case& c : cases) {
    world().administrator = c.administrator;
    // Cleared before each open, so the check below sees only what this open granted.
    world().process.enabledIoMap = 0;
    HANDLE handle = Open(c.name, GENERIC_READ);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.administrator;
    // Ports go only with an open that succeeded.
    EXPECT_EQ(world().process.enabledIoMap, c.opens ? 1u : 0u) << c.name << " " << c.administrator;
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    } else {
      // A refused open reports access denied, both for a caller without rights and for a name
      // below the device.
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
  }
}

TEST_F(OrvaneDrive, RequestsNeedAReadWriteHandleFromTheProcessThatOpened) {
  const uint32_t one = 1;
  const MapMemoryRequest request = Request(kDeviceRange, 0x80);
  uint32_t address = 0;
  DmaBlockInfo info{};
  // Sends one request of each kind. Each must be refused with access denied and leave no new view
  // and no stall.
  const auto refusedAll = [&](const char* what) {
    const size_t viewsBefore = world().views.size();
    for (const Answer& answer : {Send(IOCTL_ORVANE_STALL, &one, 4, nullptr, 0),
                                 Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4),
                                 Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, sizeof info)}) {
      EXPECT_FALSE(answer.ok) << what;
      EXPECT_EQ(answer.error, ERROR_ACCESS_DENIED) << what;
    }
    EXPECT_EQ(world().views.size(), viewsBefore) << what;
    EXPECT_TRUE(world().stalls.empty()) << what;
  };

  Close();
  // This handle is opened for reading only.
  device = Open("\\\\.\\OrvaneDrive", GENERIC_READ);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  refusedAll("read-only handle");

  // A handle passed to another process: its requests are refused, and its
  // close removes the views in the process that opened the device.
  Close();
  device = Open();
  // The opener maps the DMA block first, so a view exists for the later Close to remove.
  ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, sizeof info).ok);
  // From here on, requests come from otherProcess through the same handle.
  world().current = &world().otherProcess;
  refusedAll("another process");
  Close();
  EXPECT_EQ(world().current, &world().otherProcess);  // attached and back again
  EXPECT_TRUE(world().views.empty());
  EXPECT_TRUE(world().references.empty());  // the opener is no longer held
}

TEST_F(OrvaneDrive, OpeningGrantsEveryPortToTheProcessForGood) {
  // portRead supplies the values that port reads return; only 0xCFC answers with a value.
  world().portRead = [](uint16_t port) { return port == 0xCFC ? 0x00191011u : 0u; };
  EXPECT_EQ(StandinPortIn32(0xCFC), 0x00191011u);
  EXPECT_EQ(StandinPortIn32(0xFFFC), 0u);
  // A port write also goes through without a fault.
  StandinPortOut32(0xCF8, 0x80000000);
  EXPECT_EQ(world().portFaults, 0);
  // Every bit of the loaded map is clear: all 65,536 ports.
  const auto& map = world().ioMaps.at(1);
  // Map 1 is the one loaded for the opener; the open sets enabledIoMap to 1. All 8192 bytes are
  // zero, so no port is blocked.
  EXPECT_EQ(std::count(map.begin(), map.end(), 0), 8192);

  // Closing the handle does not take the ports back. They stay granted until the driver stops.
  CloseHandle(device);
  device = INVALID_HANDLE_VALUE;
  EXPECT_EQ(StandinPortIn32(0xCFC), 0x00191011u);
  EXPECT_EQ(world().portFaults, 0);
}

TEST_F(OrvaneDrive, WithoutOpeningThePortInstructionsFault) {
  world().process.enabledIoMap = 0;
  // A read without the ports yields all ones and counts one fault.
  EXPECT_EQ(StandinPortIn32(0xCFC), 0xFFFFFFFFu);
  EXPECT_EQ(world().portFaults, 1);
}

TEST_F(OrvaneDrive, ASecondOpenIsRefusedWhileTheFirstHandleIsOpen) {
  // The fixture's handle is still open, so even a read-only open is refused.
  HANDLE second = CreateFileA("\\\\.\\OrvaneDrive", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(device);
  // Once the first handle is closed, a new open succeeds.
  device = CreateFileA("\\\\.\\OrvaneDrive", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
}

TEST_F(OrvaneDrive, MapsAnUnalignedRangeToExactlyThatPhysicalByte) {
  // The address is 0x11234 past kDeviceRange, not on a page start. The answer must keep the page
  // offset, 0x234, rather than point at the start of the page.
  const MapMemoryRequest request = Request(kDeviceRange + 0x11234, 0x80);
  uint32_t address = 0;
  const Answer answer = Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.returned, 4u);
  EXPECT_EQ(address & 0xFFF, 0x234u);

  // Stores through the answer land at the requested physical address, and the
  // whole requested length lies inside the view.
  std::memcpy(Pointer(address), "\x78\x56\x34\x12", 4);
  // 0x7C is the last 4-byte slot of the 0x80-byte request, physically kDeviceRange + 0x11234 +
  // 0x7C = kDeviceRange + 0x112B0.
  std::memcpy(Pointer(address) + 0x7C, "\x01\x00\x00\x00", 4);
  // The bytes were stored little-endian, so they read back as 0x12345678.
  EXPECT_EQ(world().memory.Read32(kDeviceRange + 0x11234), 0x12345678u);
  EXPECT_EQ(world().memory.Read32(kDeviceRange + 0x112B0), 1u);

  ASSERT_EQ(world().views.size(), 1u);
  EXPECT_EQ(world().views[0].protect, 0x204u);  // read-write, not cached
  EXPECT_TRUE(world().sections.empty());        // the section handle is closed again
  EXPECT_EQ(world().sectionHandlesInProcess, 0);  // and was never the process's
}

TEST_F(OrvaneDrive, UnmapsOnlyTheViewsItMade) {
  const MapMemoryRequest request = Request(kDeviceRange + 0x100, 0x80);
  uint32_t address = 0;
  ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4).ok);
  // An address inside the view, not its start, is enough to identify it for unmapping.
  const uint32_t inside = address + 0x10;
  // Three bytes, followed by the fourth as a 4-byte request would carry it.
  world().inputTail = {static_cast<uint8_t>(inside >> 24)};
  // The driver refuses on the length alone. inputTail supplies the byte a 4-byte read would find,
  // and the view stays mapped.
  const Answer shortInput = Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 3, nullptr, 0);
  EXPECT_FALSE(shortInput.ok);
  EXPECT_EQ(shortInput.error, ERROR_NO_SYSTEM_RESOURCES);
  EXPECT_TRUE(Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 4, nullptr, 0).ok);
  EXPECT_TRUE(world().views.empty());

  // A second unmap of the same address finds no view.
  const Answer again = Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 4, nullptr, 0);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, ERROR_INVALID_ADDRESS);

  // A view the process holds from elsewhere is not the driver's to remove.
  HANDLE section = nullptr;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"\\Device\\PhysicalMemory");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, nullptr, nullptr);
  ASSERT_EQ(ZwOpenSection(&section, SECTION_ALL_ACCESS, &attributes), STATUS_SUCCESS);
  PVOID base = nullptr;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(kDeviceRange + 0x100000);
  SIZE_T size = 0x1000;
  ASSERT_EQ(
      ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, size, &offset, &size, ViewShare, 0, PAGE_READWRITE),
      STATUS_SUCCESS);
  ZwClose(section);
  const auto foreign = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base));
  const Answer refused = Send(IOCTL_ORVANE_UNMAP_MEMORY, &foreign, 4, nullptr, 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, ERROR_INVALID_ADDRESS);
  // The foreign view survives the refused unmap.
  EXPECT_EQ(world().views.size(), 1u);
}

// The driver records at most 16 views; past that it maps nothing more until
// one is unmapped (the program holds three at most).
TEST_F(OrvaneDrive, KeepsAtMostSixteenViews) {
  std::vector<uint32_t> addresses;
  for (int i = 0; i < 17; ++i) {
    // i % 16 makes the seventeenth request repeat the first range, so it fails on the view count
    // and not on a new address.
    const MapMemoryRequest request = Request(kDeviceRange + 0x10000 * static_cast<uint64_t>(i % 16), 0x80);
    uint32_t address = 0;
    const bool mapped = Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4).ok;
    EXPECT_EQ(mapped, i < 16) << i;
    if (mapped) addresses.push_back(address);
  }
  // Unmapping one view makes room for exactly one more, bringing the count back to 16.
  ASSERT_TRUE(Send(IOCTL_ORVANE_UNMAP_MEMORY, &addresses[3], 4, nullptr, 0).ok);
  const MapMemoryRequest again = Request(kDeviceRange, 0x80);
  uint32_t address = 0;
  EXPECT_TRUE(Send(IOCTL_ORVANE_MAP_MEMORY, &again, sizeof again, &address, 4).ok);
  EXPECT_EQ(world().views.size(), 16u);
}

TEST_F(OrvaneDrive, EveryMapFailureIsAnInvalidParameterWithNothingReturnedOrLeftOpen) {
  struct Case {
    const char* what;
    MapMemoryRequest request;
    DWORD inputSize, outputSize;
    std::function<void(standin::World&)> fault;
  };
  const MapMemoryRequest good = Request(kDeviceRange, 0x80);
  // Each case breaks one thing in an otherwise valid request. That can be a size (24 bytes is the
  // full request), an injected kernel fault, the bus interface or space, the length or range, or
  // what lies behind the address.
  const Case cases[] = {
      {"20-byte input", good, 20, 4, nullptr},
      {"3-byte output", good, 24, 3, nullptr},
      {"section cannot be opened", good, 24, 4, [](auto& w) { w.faults.openSection = STATUS_ACCESS_DENIED; }},
      {"translation fails", good, 24, 4, [](auto& w) { w.faults.translation = true; }},
      {"unknown bus interface", {77, 0, static_cast<uint32_t>(kDeviceRange), 0, 0, 0x80}, 24, 4, nullptr},
      {"I/O space, even inside an I/O BAR", Request(0xE000, 0x80, ORVANE_IO_SPACE), 24, 4, nullptr},
      {"zero length", Request(kDeviceRange, 0), 24, 4, nullptr},
      {"wraps past the top of the address space", Request(0xFFFFFFFFFFFFFF80, 0x100), 24, 4, nullptr},
      {"crosses the signed limit", Request(0x7FFFFFFFFFFFFF80, 0x100), 24, 4, nullptr},
      {"RAM", Request(0x00001000, 0x80), 24, 4, nullptr},
      {"the DMA block", Request(0x00200000, 0x80), 24, 4, nullptr},
      {"runs past the end of the BAR", Request(kDeviceRange + 0xFFFC0, 0x80), 24, 4, nullptr},
      {"backed, but in no BAR", Request(kDeviceRange + 0x100000, 0x80), 24, 4, nullptr},
      {"no memory behind the range", Request(0xC0000000, 0x80), 24, 4, nullptr},
      {"the BAR is on another bus", {ORVANE_PCI_BUS_INTERFACE, 1, static_cast<uint32_t>(kDeviceRange), 0, 0, 0x80},
       24, 4, nullptr},
      {"a BAR moved over RAM", Request(0x00100000, 0x80), 24, 4,
       [](auto& w) { standin::PciConfiguration::SetBar(*w.pci.Find(0, 4, 0), 0, 0x00100000, 0x10000); }},
  };
  for (const Case& c : cases) {
    // Saves the faults and device 0:4.0 so that one case's changes never reach the next.
    standin::KernelFaults saved = world().faults;
    const auto savedDevice = *world().pci.Find(0, 4, 0);
    if (c.fault) c.fault(world());
    // Whatever follows a short input is what the full request would carry.
    world().inputTail.assign(reinterpret_cast<const uint8_t*>(&c.request) + c.inputSize,
                             reinterpret_cast<const uint8_t*>(&c.request) + sizeof c.request);
    // A fill pattern in address shows whether the driver wrote the output despite failing.
    uint32_t address = 0x5A5A5A5A;
    const Answer answer = Send(IOCTL_ORVANE_MAP_MEMORY, &c.request, c.inputSize, &address, c.outputSize);
    world().faults = saved;
    *world().pci.Find(0, 4, 0) = savedDevice;
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.error, ERROR_INVALID_PARAMETER) << c.what;
    // Each failure must report zero bytes, leave the output untouched and leave no view, section
    // or pool allocation behind.
    EXPECT_EQ(answer.returned, 0u) << c.what;
    EXPECT_EQ(address, 0x5A5A5A5Au) << c.what;
    EXPECT_TRUE(world().views.empty()) << c.what;
    EXPECT_TRUE(world().sections.empty()) << c.what;
    EXPECT_TRUE(world().pool.empty()) << c.what;
  }
  // No case led the driver to write configuration space while a function was decoding.
  EXPECT_EQ(world().pci.writesWhileDecoding, 0);
}

// Which BARs the driver finds on a bus: every function of a multi-function
// device, bridges' two BARs, 64-bit BARs; its probes leave configuration
// space as it was and never move a BAR while the function decodes.
TEST_F(OrvaneDrive, MapsRangesInsideAnyMemoryBarOfAPresentFunction) {
  using Pci = standin::PciConfiguration;
  // Backs 64 KiB above 4 GiB for the 64-bit BAR below.
  world().memory.AddRange(0x200000000, 0x10000);
  auto& multi = world().pci.Add(0, 6, 0, 0x00091011, 0x02000000, 0x80);
  // dwords[1] holds the PCI command register; bit 1 (0x2) turns memory decoding on, so these
  // functions decode while the driver probes them.
  multi.dwords[1] = 0x2;
  // Device 6 has functions 0 and 2 but no function 1, so the driver has to look past a missing
  // function.
  auto& second = world().pci.Add(0, 6, 2, 0x00091011, 0x02000000);
  second.dwords[1] = 0x2;
  Pci::SetBar(second, 1, kDeviceRange + 0x180000, 0x400);
  // 0x4 | 0x8 marks BAR 2 as 64-bit and prefetchable, so it takes BARs 2 and 3 and can lie at
  // 0x200000000.
  Pci::SetBar(second, 2, 0x200000000, 0x10000, 0x4 | 0x8);
  auto& bridge = world().pci.Add(0, 7, 0, 0x00241011, 0x06040000, 0x01);
  bridge.dwords[1] = 0x6;
  Pci::SetBar(bridge, 1, kDeviceRange + 0x1C0000, 0x1000);
  // A copy of configuration space to compare against after the probes.
  auto before = world().pci;

  struct Case {
    const char* what;
    uint64_t address;
    uint32_t length;
    bool maps;
  };
  // The last case ends at kDeviceRange + 0xFFF80 + 0x80 = kDeviceRange + 0x100000, the end of that
  // 1 MiB BAR. One byte more fails, as the 0x401 case shows for the 0x400 BAR.
  const Case cases[] = {
      {"a multi-function device's function 2", kDeviceRange + 0x180000, 0x80, true},
      {"its whole BAR", kDeviceRange + 0x180000, 0x400, true},
      {"one byte past it", kDeviceRange + 0x180000, 0x401, false},
      {"a 64-bit BAR above 4 GiB", 0x200000000 + 0xFF80, 0x80, true},
      {"a bridge's second BAR", kDeviceRange + 0x1C0F00, 0x100, true},
      {"the 1 MiB BAR of another device, to its last byte", kDeviceRange + 0xFFF80, 0x80, true},
  };
  for (const Case& c : cases) {
    const MapMemoryRequest request = Request(c.address, c.length);
    uint32_t address = 0;
    EXPECT_EQ(Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4).ok, c.maps) << c.what;
    // Unmaps each success, so the 16-view limit never affects later cases.
    if (address != 0) {
      EXPECT_TRUE(Send(IOCTL_ORVANE_UNMAP_MEMORY, &address, 4, nullptr, 0).ok) << c.what;
    }
  }
  // Device 4 is compared too; its BAR is the one the last case maps.
  for (auto [device, function] : std::initializer_list<std::pair<int, int>>{{6, 0}, {6, 2}, {7, 0}, {4, 0}})
    EXPECT_EQ(world().pci.Find(0, device, function)->dwords, before.Find(0, device, function)->dwords)
        << device << "." << function;
  EXPECT_EQ(world().pci.writesWhileDecoding, 0);
}

TEST_F(OrvaneDrive, MapsTheDmaBlockCachedAndReportsItsPhysicalAddress) {
  DmaBlockInfo info{};
  // 12 bytes of output, less than the 16 that DmaBlockInfo takes, is refused before any view is
  // made.
  const Answer tooShort = Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, 12);
  EXPECT_FALSE(tooShort.ok);
  EXPECT_EQ(tooShort.error, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(world().views.empty());

  const Answer answer = Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, 16);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.returned, 16u);
  EXPECT_EQ(info.size, 0x10000u);
  EXPECT_EQ(info.physicalHigh, 0u);  // below 4 GiB
  // physicalLow alone equals the block's physical address, since the high half is zero.
  EXPECT_EQ(info.physicalLow, world().contiguous[0].physical);
  // Cached, as the kernel's own mapping of the block.
  ASSERT_EQ(world().views.size(), 1u);
  EXPECT_EQ(world().views[0].protect, static_cast<ULONG>(PAGE_READWRITE));

  // The process's view and the driver's block are the same memory, end to end.
  std::memcpy(Pointer(info.processAddress) + 0xFFFC, "\xEF\xBE\xAD\xDE", 4);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(world().contiguous[0].address) + 0xFFFC, "\xEF\xBE\xAD\xDE", 4), 0);
  EXPECT_TRUE(world().sections.empty());
  EXPECT_EQ(world().sectionHandlesInProcess, 0);
}

// Closing the handle takes the views with it, so the DMA block is never freed
// while a process still reaches it; a view that cannot be removed keeps it.
TEST_F(OrvaneDrive, TheDmaBlockOutlivesEveryViewOfIt) {
  // Calls SetUp again, so each pass starts with a newly started driver and an open handle.
  for (bool unmapFails : {false, true}) {
    SetUp();
    DmaBlockInfo info{};
    const MapMemoryRequest request = Request(kDeviceRange, 0x80);
    uint32_t window = 0;
    ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, sizeof info).ok);
    ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &window, 4).ok);
    // Makes unmapping fail as for an ending process, so Close cannot remove the views.
    if (unmapFails) world().faults.unmapView = STATUS_PROCESS_IS_TERMINATING;
    Close();
    StopDriver();
    EXPECT_EQ(world().freedWhileViewed, 0) << unmapFails;
    EXPECT_EQ(world().views.empty(), !unmapFails) << unmapFails;
    // When a view remains, the stopped driver keeps the contiguous block and does not free it. The
    // device is deleted either way.
    EXPECT_EQ(world().contiguous.size(), unmapFails ? 1u : 0u) << unmapFails;
    EXPECT_TRUE(world().devices.empty()) << unmapFails;
  }
}

TEST_F(OrvaneDrive, StallsAtMostTenMillisecondsAndOnlyWithAFourByteCount) {
  const uint32_t one = 1;
  world().inputTail = {0};  // the fourth byte of a count of 1
  // A 3-byte count is refused, even though the full value would be 1.
  const Answer shortInput = Send(IOCTL_ORVANE_STALL, &one, 3, nullptr, 0);
  EXPECT_FALSE(shortInput.ok);
  EXPECT_EQ(shortInput.error, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(world().stalls.empty());

  // 1 and exactly 10,000 microseconds are accepted. 10,001 and the largest 32-bit count are
  // refused, and only the accepted stalls are recorded.
  for (uint32_t microseconds : {1u, 10000u}) EXPECT_TRUE(Send(IOCTL_ORVANE_STALL, &microseconds, 4, nullptr, 0).ok);
  for (uint32_t microseconds : {10001u, 0xFFFFFFFFu}) {
    const Answer tooLong = Send(IOCTL_ORVANE_STALL, &microseconds, 4, nullptr, 0);
    EXPECT_FALSE(tooLong.ok) << microseconds;
    EXPECT_EQ(tooLong.error, ERROR_INVALID_PARAMETER) << microseconds;
  }
  EXPECT_EQ(world().stalls, (std::vector<ULONG>{1, 10000}));
}

TEST_F(OrvaneDrive, AnUnknownControlCodeIsAnInvalidParameter) {
  uint32_t value = 0;
  // A control code that the driver does not handle.
  const Answer answer = Send(0x80002010, &value, 4, &value, 4);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, ERROR_INVALID_PARAMETER);
}

TEST_F(OrvaneDrive, StoppingDeletesLinkAndDeviceReleasesBothBlocksAndTakesThePortsBack) {
  // Closes the handle before stopping, as the program does at exit.
  CloseHandle(device);
  device = INVALID_HANDLE_VALUE;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE handle = OpenServiceA(manager, "OrvaneDrive", SERVICE_ALL_ACCESS);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(handle, SERVICE_CONTROL_STOP, &status));
  EXPECT_TRUE(world().devices.empty());
  EXPECT_TRUE(world().links.empty());
  EXPECT_TRUE(world().contiguous.empty());
  EXPECT_TRUE(world().nonCached.empty());
  // The process that opened the device loses the ports with the driver.
  EXPECT_EQ(StandinPortIn32(0xCFC), 0xFFFFFFFFu);
  EXPECT_EQ(world().portFaults, 1);
  // Loads again after the stop, with fresh blocks.
  ASSERT_TRUE(StartServiceA(handle, 0, nullptr));
  EXPECT_EQ(world().contiguous.size(), 1u);
  CloseServiceHandle(handle);
  CloseServiceHandle(manager);
}

// A load fault to inject, paired with the error that StartService must then report.
struct LoadFailure {
  const char* what;
  std::function<void(standin::World&)> fault;
  DWORD error;  // as StartService reports the driver's status
};

// There is no SetUp override, so each case loads the driver itself.
class OrvaneDriveLoad : public StandinWindows {};

TEST_F(OrvaneDriveLoad, AFailedLoadAnswersItsStatusAndLeavesNothingBehind) {
  // Each case makes one allocation or creation step fail. The driver's status becomes a Win32
  // error, for example STATUS_INSUFFICIENT_RESOURCES becomes ERROR_NO_SYSTEM_RESOURCES.
  const LoadFailure cases[] = {
      {"contiguous block", [](auto& w) { w.faults.contiguousAllocation = true; }, ERROR_NO_SYSTEM_RESOURCES},
      {"permission map", [](auto& w) { w.faults.nonCachedAllocation = true; }, ERROR_NO_SYSTEM_RESOURCES},
      {"device", [](auto& w) { w.faults.createDevice = STATUS_ACCESS_DENIED; }, ERROR_ACCESS_DENIED},
      {"device security", [](auto& w) { w.faults.setSecurity = STATUS_INSUFFICIENT_RESOURCES; },
       ERROR_NO_SYSTEM_RESOURCES},
      {"link", [](auto& w) { w.faults.createLink = STATUS_INSUFFICIENT_RESOURCES; }, ERROR_NO_SYSTEM_RESOURCES},
  };
  for (const LoadFailure& c : cases) {
    // Resets the world and registers the driver image, so each case starts from an empty state.
    standin::Reset();
    world().AddDriverImage(kDriverPath, DriverEntry);
    c.fault(world());
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceA(manager, "OrvaneDrive", "OrvaneDrive", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    // Anything created before the failing step must have been released again.
    EXPECT_TRUE(world().devices.empty()) << c.what;
    EXPECT_TRUE(world().links.empty()) << c.what;
    EXPECT_TRUE(world().contiguous.empty()) << c.what;
    EXPECT_TRUE(world().nonCached.empty()) << c.what;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
}

}  // namespace
