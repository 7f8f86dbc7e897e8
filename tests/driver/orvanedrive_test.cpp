// OrvaneDrive's own code, built against the stand-in NT kernel and driven as
// the program drives it: through the service manager and device I/O.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "orvanedrive_ioctl.h"
#include "winstandin/standin_fixture.h"

namespace {

class OrvaneDrive : public StandinWindows {
 protected:
  void SetUp() override {
    StandinWindows::SetUp();
    StartDriverService();
    device = CreateFileA("\\\\.\\OrvaneDrive", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }

  struct Answer {
    bool ok;
    DWORD error;  // GetLastError() after a failure
    DWORD returned;
  };

  Answer Send(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize) {
    DWORD returned = 0xDEAD;
    BOOL ok = DeviceIoControl(device, code, const_cast<void*>(input), inputSize, output, outputSize, &returned, nullptr);
    return {ok != 0, ok ? 0 : GetLastError(), returned};
  }

  static MapMemoryRequest Request(uint64_t address, uint32_t length, uint32_t space = ORVANE_MEMORY_SPACE) {
    return {ORVANE_PCI_BUS_INTERFACE, 0, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), space,
            length};
  }

  static uint8_t* Pointer(uint32_t address) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address)); }

  standin::Service& service() { return world().services.at("orvanedrive"); }

  HANDLE device = INVALID_HANDLE_VALUE;
};

TEST_F(OrvaneDrive, LoadCreatesTheExclusiveDeviceItsLinkAndBothMemoryBlocks) {
  ASSERT_EQ(world().devices.size(), 1u);
  const _DEVICE_OBJECT& object = *world().devices[0];
  EXPECT_EQ(object.name, L"\\Device\\OrvaneDrive");
  EXPECT_EQ(object.type, 0x8000u);
  EXPECT_EQ(object.characteristics, 0u);
  EXPECT_TRUE(object.exclusive);
  EXPECT_EQ(world().links.at(L"\\dosdevices\\orvanedrive"), L"\\Device\\OrvaneDrive");

  ASSERT_EQ(world().contiguous.size(), 1u);
  EXPECT_EQ(world().contiguous[0].size, 0x10000u);
  ASSERT_EQ(world().nonCached.size(), 1u);
  EXPECT_EQ(world().nonCached.begin()->second, 8192u);

  PDRIVER_OBJECT driver = service().driver.get();
  EXPECT_NE(driver->DriverUnload, nullptr);
  for (int major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_DEVICE_CONTROL})
    EXPECT_FALSE(standin::IsDefaultDispatch(driver->MajorFunction[major])) << major;
  for (int major : {IRP_MJ_READ, IRP_MJ_CLEANUP}) EXPECT_TRUE(standin::IsDefaultDispatch(driver->MajorFunction[major]));
}

TEST_F(OrvaneDrive, OpeningGrantsEveryPortToTheProcessForGood) {
  world().portRead = [](uint16_t port) { return port == 0xCFC ? 0x00191011u : 0u; };
  EXPECT_EQ(StandinPortIn32(0xCFC), 0x00191011u);
  EXPECT_EQ(StandinPortIn32(0xFFFC), 0u);
  StandinPortOut32(0xCF8, 0x80000000);
  EXPECT_EQ(world().portFaults, 0);
  // Every bit of the loaded map is clear: all 65,536 ports.
  const auto& map = world().ioMaps.at(1);
  EXPECT_EQ(std::count(map.begin(), map.end(), 0), 8192);

  CloseHandle(device);
  device = INVALID_HANDLE_VALUE;
  EXPECT_EQ(StandinPortIn32(0xCFC), 0x00191011u);
  EXPECT_EQ(world().portFaults, 0);
}

TEST_F(OrvaneDrive, WithoutOpeningThePortInstructionsFault) {
  world().process.enabledIoMap = 0;
  EXPECT_EQ(StandinPortIn32(0xCFC), 0xFFFFFFFFu);
  EXPECT_EQ(world().portFaults, 1);
}

TEST_F(OrvaneDrive, ASecondOpenIsRefusedWhileTheFirstHandleIsOpen) {
  HANDLE second = CreateFileA("\\\\.\\OrvaneDrive", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(device);
  device = CreateFileA("\\\\.\\OrvaneDrive", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
}

TEST_F(OrvaneDrive, MapsAnUnalignedRangeToExactlyThatPhysicalByte) {
  const MapMemoryRequest request = Request(kDeviceRange + 0x11234, 0x80);
  uint32_t address = 0;
  const Answer answer = Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.returned, 4u);
  EXPECT_EQ(address & 0xFFF, 0x234u);

  // Stores through the answer land at the requested physical address, and the
  // whole requested length lies inside the view.
  std::memcpy(Pointer(address), "\x78\x56\x34\x12", 4);
  std::memcpy(Pointer(address) + 0x7C, "\x01\x00\x00\x00", 4);
  EXPECT_EQ(world().memory.Read32(kDeviceRange + 0x11234), 0x12345678u);
  EXPECT_EQ(world().memory.Read32(kDeviceRange + 0x112B0), 1u);

  ASSERT_EQ(world().views.size(), 1u);
  EXPECT_EQ(world().views[0].protect, 0x204u);  // read-write, not cached
  EXPECT_TRUE(world().sections.empty());        // the section handle is closed again
}

TEST_F(OrvaneDrive, UnmapsTheViewThatContainsTheAddress) {
  const MapMemoryRequest request = Request(kDeviceRange + 0x100, 0x80);
  uint32_t address = 0;
  ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4).ok);
  const uint32_t inside = address + 0x10;
  EXPECT_TRUE(Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 4, nullptr, 0).ok);
  EXPECT_TRUE(world().views.empty());

  const Answer again = Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 4, nullptr, 0);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, ERROR_INVALID_ADDRESS);  // the unmapping's own status
  const Answer shortInput = Send(IOCTL_ORVANE_UNMAP_MEMORY, &inside, 3, nullptr, 0);
  EXPECT_FALSE(shortInput.ok);
  EXPECT_EQ(shortInput.error, ERROR_NO_SYSTEM_RESOURCES);
}

TEST_F(OrvaneDrive, AnIoRangeAnswersItsPortNumberAndMapsNothing) {
  const MapMemoryRequest request = Request(0xE000, 0x80, ORVANE_IO_SPACE);
  uint32_t address = 0;
  ASSERT_TRUE(Send(IOCTL_ORVANE_MAP_MEMORY, &request, sizeof request, &address, 4).ok);
  EXPECT_EQ(address, 0xE000u);
  EXPECT_TRUE(world().views.empty());
  EXPECT_TRUE(world().sections.empty());
}

TEST_F(OrvaneDrive, EveryMapFailureIsAnInvalidParameterWithNothingReturnedOrLeftOpen) {
  struct Case {
    const char* what;
    MapMemoryRequest request;
    DWORD inputSize, outputSize;
    std::function<void(standin::World&)> fault;
  };
  const MapMemoryRequest good = Request(kDeviceRange, 0x80);
  const Case cases[] = {
      {"20-byte input", good, 20, 4, nullptr},
      {"3-byte output", good, 24, 3, nullptr},
      {"section cannot be opened", good, 24, 4, [](auto& w) { w.faults.openSection = STATUS_ACCESS_DENIED; }},
      {"translation fails", good, 24, 4, [](auto& w) { w.faults.translation = true; }},
      {"unknown bus interface", {77, 0, static_cast<uint32_t>(kDeviceRange), 0, 0, 0x80}, 24, 4, nullptr},
      {"zero length", Request(kDeviceRange, 0), 24, 4, nullptr},
      {"no memory behind the range", Request(0xC0000000, 0x80), 24, 4, nullptr},
  };
  for (const Case& c : cases) {
    standin::KernelFaults saved = world().faults;
    if (c.fault) c.fault(world());
    uint32_t address = 0x5A5A5A5A;
    const Answer answer = Send(IOCTL_ORVANE_MAP_MEMORY, &c.request, c.inputSize, &address, c.outputSize);
    world().faults = saved;
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.error, ERROR_INVALID_PARAMETER) << c.what;
    EXPECT_EQ(answer.returned, 0u) << c.what;
    EXPECT_EQ(address, 0x5A5A5A5Au) << c.what;
    EXPECT_TRUE(world().views.empty()) << c.what;
    EXPECT_TRUE(world().sections.empty()) << c.what;
  }
}

TEST_F(OrvaneDrive, MapsTheDmaBlockAndReportsItsPhysicalAddress) {
  DmaBlockInfo info{};
  const Answer tooShort = Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, 12);
  EXPECT_FALSE(tooShort.ok);
  EXPECT_EQ(tooShort.error, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(world().views.empty());

  const Answer answer = Send(IOCTL_ORVANE_MAP_DMA_BLOCK, nullptr, 0, &info, 16);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.returned, 16u);
  EXPECT_EQ(info.size, 0x10000u);
  EXPECT_EQ(info.physicalHigh, 0u);  // below 4 GiB
  EXPECT_EQ(info.physicalLow, world().contiguous[0].physical);

  // The process's view and the driver's block are the same memory, end to end.
  std::memcpy(Pointer(info.processAddress) + 0xFFFC, "\xEF\xBE\xAD\xDE", 4);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(world().contiguous[0].address) + 0xFFFC, "\xEF\xBE\xAD\xDE", 4), 0);
  EXPECT_TRUE(world().sections.empty());
}

TEST_F(OrvaneDrive, StallsOnlyWithAFourByteCount) {
  const uint32_t one = 1;
  const Answer shortInput = Send(IOCTL_ORVANE_STALL, &one, 3, nullptr, 0);
  EXPECT_FALSE(shortInput.ok);
  EXPECT_EQ(shortInput.error, ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(world().stalls.empty());

  EXPECT_TRUE(Send(IOCTL_ORVANE_STALL, &one, 4, nullptr, 0).ok);
  EXPECT_EQ(world().stalls, std::vector<ULONG>{1});
}

TEST_F(OrvaneDrive, AnUnknownControlCodeIsAnInvalidParameter) {
  uint32_t value = 0;
  const Answer answer = Send(0x80002010, &value, 4, &value, 4);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, ERROR_INVALID_PARAMETER);
}

TEST_F(OrvaneDrive, StoppingDeletesLinkAndDeviceReleasesBothBlocksAndTakesThePortsBack) {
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

struct LoadFailure {
  const char* what;
  std::function<void(standin::World&)> fault;
  DWORD error;  // as StartService reports the driver's status
};

class OrvaneDriveLoad : public StandinWindows {};

TEST_F(OrvaneDriveLoad, AFailedLoadAnswersItsStatusAndLeavesNothingBehind) {
  const LoadFailure cases[] = {
      {"contiguous block", [](auto& w) { w.faults.contiguousAllocation = true; }, ERROR_NO_SYSTEM_RESOURCES},
      {"permission map", [](auto& w) { w.faults.nonCachedAllocation = true; }, ERROR_NO_SYSTEM_RESOURCES},
      {"device", [](auto& w) { w.faults.createDevice = STATUS_ACCESS_DENIED; }, ERROR_ACCESS_DENIED},
      {"link", [](auto& w) { w.faults.createLink = STATUS_INSUFFICIENT_RESOURCES; }, ERROR_NO_SYSTEM_RESOURCES},
  };
  for (const LoadFailure& c : cases) {
    standin::Reset();
    world().AddDriverImage(kDriverPath, DriverEntry);
    c.fault(world());
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceA(manager, "OrvaneDrive", "OrvaneDrive", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_FALSE(StartServiceA(service, 0, nullptr)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_TRUE(world().devices.empty()) << c.what;
    EXPECT_TRUE(world().links.empty()) << c.what;
    EXPECT_TRUE(world().contiguous.empty()) << c.what;
    EXPECT_TRUE(world().nonCached.empty()) << c.what;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
}

}  // namespace
