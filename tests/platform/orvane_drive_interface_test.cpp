// The Windows driver interface with the real OrvaneDrive underneath, both
// running on the stand-in Windows: every step of loading the driver, the
// register window, the DMA block and the delays.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvanedrive_ioctl.h"
#include "platform/windows/driver_image_path.h"
#include "platform/windows/orvane_drive_interface.h"
#include "winstandin/standin_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Record of opening the driver's device. Open tries it first to find a driver that is already
// running and uses the service manager only when that fails, so it appears twice in a fresh start
// and once when the driver already runs.
const std::string kOpenDevice = "CreateFile \\\\.\\OrvaneDrive access=c0000000 share=0 disposition=3 flags=00000080";
// Records of the control requests as the world logs them, with input and output sizes in bytes:
// mapping the DMA block, one stall of any length, unmapping a view (the DMA block or a register
// window) and mapping a register window.
const std::string kMapDma = "DeviceIoControl 80002008 in=0 out=16";
const std::string kStallOne = "DeviceIoControl 8000200c in=4 out=0";
const std::string kUnmap = "DeviceIoControl 80002004 in=4 out=0";
const std::string kMap = "DeviceIoControl 80002000 in=24 out=4";

class DriverInterface : public StandinWindows {
 protected:
  // Memory base of the board's register BAR. The world's memory answers at this address, so
  // whatever a test writes there through world().memory, a mapped window reads back.
  static constexpr uint32_t kRegisters = static_cast<uint32_t>(kDeviceRange) + 0x100000;

  void SetUp() override {
    StandinWindows::SetUp();
    // One 21143 at bus 0, device 3, decoding: I/O registers at 0xE000, memory
    // registers (a 1 KiB BAR) at kRegisters. The scan reads it through ports
    // 0xCF8/0xCFC, the driver through the HAL.
    auto& board = world().pci.Add(0, 3, 0, 0x00191011, 0x02000000);
    board.dwords[1] = 0x00000007;
    // Config dwords 4 and 5 hold BARs 0 and 1. AFunctionWithoutAMappableMemoryBaseHasNoWindow
    // overwrites dword 5 to try other bases.
    standin::PciConfiguration::SetBar(board, 0, 0xE000, 0x80, 1);
    standin::PciConfiguration::SetBar(board, 1, kRegisters, 0x400);
  }

  // Hands the test every call logged since the last take. The clear after the move is needed
  // because a moved-from vector is only valid, not guaranteed empty.
  static Calls TakeCalls() {
    Calls calls = std::move(world().calls);
    world().calls.clear();
    return calls;
  }

  static void Unload() {
    for (auto& [name, service] : world().services) EXPECT_FALSE(service.driver) << name;
  }

  // Reference into the config space of the board at bus 0, device 3. A write here changes what the
  // next SelectDevice reads.
  static uint32_t& BoardDword(int index) { return world().pci.Find(0, 3, 0)->dwords[index]; }
};

TEST_F(DriverInterface, InstallsStartsOpensAndOnExitRemovesTheDriver) {
  auto system = std::make_unique<OrvaneDriveInterface>();
  ASSERT_EQ(system->Open(), nullptr);
  // A fresh start: the device probe fails, the manager is opened, Open sleeps 100 ms, and the
  // service is created and started. Then the device is opened again, the DMA block is mapped and a
  // stall is sent.
  EXPECT_EQ(TakeCalls(), (Calls{kOpenDevice, "OpenSCManager access=983103", "Sleep 100",
                                "CreateService OrvaneDrive path=C:\\Tools\\OrvaneDrive.sys", "StartService", kOpenDevice,
                                kMapDma, kStallOne}));
  const standin::Service& service = world().services.at("orvanedrive");
  EXPECT_EQ(service.displayName, "OrvaneDrive");
  EXPECT_EQ(service.type, SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(service.startType, SERVICE_DEMAND_START);
  EXPECT_EQ(service.errorControl, SERVICE_ERROR_NORMAL);
  // Open's stall request asked for 1 µs. A driver that refuses this request is judged the wrong
  // version.
  EXPECT_EQ(world().stalls, std::vector<ULONG>{1});

  // The scan ran over the ports the driver opened; the DMA block is the driver's.
  EXPECT_EQ(world().portFaults, 0);
  EXPECT_EQ(system->DeviceCount(), 1);
  EXPECT_EQ(system->dmaSize, 0x10000u);
  EXPECT_EQ(system->dmaPhysical, world().contiguous.at(0).physical);
  // A byte written through the interface's view lands in the driver's contiguous allocation, so
  // both see the same memory.
  system->dmaVirtual[0x10] = 0x5A;
  EXPECT_EQ(static_cast<uint8_t*>(world().contiguous.at(0).address)[0x10], 0x5A);

  // Destruction undoes Open in reverse: the DMA block is unmapped, the device closed,
  // ControlService and DeleteService sent to the service, and then both service handles are
  // closed.
  system.reset();
  EXPECT_EQ(TakeCalls(), (Calls{kUnmap, "CloseHandle device", "ControlService 1", "DeleteService",
                                "CloseServiceHandle service", "CloseServiceHandle manager"}));
  EXPECT_TRUE(world().services.empty());
  EXPECT_TRUE(world().views.empty());
  EXPECT_TRUE(world().devices.empty());
  EXPECT_TRUE(world().contiguous.empty());
}

TEST_F(DriverInterface, AnExistingStoppedServiceIsOpenedStartedAndRemovedAtExit) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  CloseServiceHandle(CreateServiceA(manager, "OrvaneDrive", "OrvaneDrive", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
  CloseServiceHandle(manager);
  // Drops the calls made while creating the service by hand, so the check below holds only Open's
  // calls.
  TakeCalls();

  auto system = std::make_unique<OrvaneDriveInterface>();
  ASSERT_EQ(system->Open(), nullptr);
  // CreateService is still tried first. With the service already there, Open goes on to
  // OpenService before starting it.
  EXPECT_EQ(TakeCalls(), (Calls{kOpenDevice, "OpenSCManager access=983103", "Sleep 100",
                                "CreateService OrvaneDrive path=C:\\Tools\\OrvaneDrive.sys", "OpenService OrvaneDrive",
                                "StartService", kOpenDevice, kMapDma, kStallOne}));
  system.reset();
  // The service was found stopped and was started by this run, so it is removed at exit just like
  // one this run created.
  EXPECT_TRUE(world().services.empty());
  Unload();
}

TEST_F(DriverInterface, ARunningDriverIsUsedWithoutTheServiceManagerAndLeftRunning) {
  StartDriverService();
  auto system = std::make_unique<OrvaneDriveInterface>();
  ASSERT_EQ(system->Open(), nullptr);
  // With the driver running, the first device probe succeeds and the service manager is never
  // opened. scmHandle stays null, and at exit only the DMA block and the device are released,
  // which leaves the service running.
  EXPECT_EQ(TakeCalls(), (Calls{kOpenDevice, kMapDma, kStallOne}));
  EXPECT_EQ(system->scmHandle, nullptr);
  system.reset();
  EXPECT_EQ(TakeCalls(), (Calls{kUnmap, "CloseHandle device"}));
  EXPECT_TRUE(world().services.at("orvanedrive").running);
}

TEST_F(DriverInterface, ASecondInstanceFailsToStartAndLeavesTheFirstOneRunning) {
  OrvaneDriveInterface first;
  ASSERT_EQ(first.Open(), nullptr);
  {
    OrvaneDriveInterface second;
    // The second Open cannot use the first one's device, so it goes through the service manager,
    // and starting the service fails there. The message carries the error code in hex.
    EXPECT_STREQ(second.Open(), "Can't start OrvaneDrive: 00000420");
  }
  // The second instance neither stopped nor deleted what the first one started.
  const standin::Service& service = world().services.at("orvanedrive");
  EXPECT_TRUE(service.running);
  EXPECT_FALSE(service.markedForDelete);
  TakeCalls();
  // The first instance's driver still answers, because a stall request goes through.
  first.DelayMicroseconds(10);
  EXPECT_EQ(TakeCalls(), Calls{kStallOne});
}

// An old driver that loads but creates no device.
NTSTATUS DeviceLessDriver(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // Only an unload routine is set, so the driver can be stopped. No device is created, so the
  // device open after the start fails.
  driver->DriverUnload = [](PDRIVER_OBJECT) {};
  return STATUS_SUCCESS;
}

// Completes a request successfully with no data, so the device can be opened and closed.
NTSTATUS PassDispatch(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// An old driver that has a device but refuses every control request.
NTSTATUS RefusingDriver(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  // Creates the device and its DOS link under the names the interface opens, but sets no control
  // handler.
  std::wstring device = L"\\Device\\OrvaneDrive", link = L"\\DosDevices\\OrvaneDrive";
  UNICODE_STRING deviceName, linkName;
  RtlInitUnicodeString(&deviceName, device.c_str());
  RtlInitUnicodeString(&linkName, link.c_str());
  PDEVICE_OBJECT object = nullptr;
  IoCreateDevice(driver, 0, &deviceName, 0x8000, 0, TRUE, &object);
  IoCreateSymbolicLink(&linkName, &deviceName);
  driver->MajorFunction[IRP_MJ_CREATE] = PassDispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = PassDispatch;
  // Deletes the link and the device again, so a test can check that world().devices is empty after
  // unloading.
  driver->DriverUnload = [](PDRIVER_OBJECT self) {
    std::wstring name = L"\\DosDevices\\OrvaneDrive";
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name.c_str());
    IoDeleteSymbolicLink(&text);
    IoDeleteDevice(self->DeviceObject);
  };
  return STATUS_SUCCESS;
}

// One row of the failure table. what labels the case, and arrange changes the world before Open.
// message is Open's expected answer, and serviceExisted says whether a service entry was there
// before the run and must survive it.
struct OpenFailure {
  const char* what;
  std::function<void(standin::World&)> arrange;
  const char* message;
  bool serviceExisted = false;
};

TEST_F(DriverInterface, EveryOpenFailureAnswersItsMessageAndCleansUpAtExit) {
  const OpenFailure cases[] = {
      {"program path unavailable", [](auto& w) { w.programPath.clear(); }, "Can't find filename of executable"},
      {"not an administrator", [](auto& w) { w.administrator = false; },
       "Can't open service control manager (administrator access required)"},
      {"creation refused", [](auto& w) { w.createServiceError = ERROR_ACCESS_DENIED; }, "Can't install OrvaneDrive: 00000005"},
      {"existing service cannot be opened",
       [](auto& w) {
         // An existing service entry that OpenService then refuses. It was there before the run,
         // so it must remain afterwards.
         w.services["orvanedrive"].name = "OrvaneDrive";
         w.openServiceError = ERROR_ACCESS_DENIED;
       },
       "Can't open OrvaneDrive service", true},
      {"driver file missing", [](auto& w) { w.files.clear(); }, "Can't find file C:\\Tools\\OrvaneDrive.sys"},
      {"driver directory missing", [](auto& w) { w.programPath = "C:\\Gone\\diag.exe"; },
       "Incorrect path C:\\Gone\\OrvaneDrive.sys"},
      {"driver refuses to load", [](auto& w) { w.faults.contiguousAllocation = true; },
       "Can't start OrvaneDrive: 000005aa"},
      {"driver has no device", [](auto& w) { w.AddDriverImage(kDriverPath, DeviceLessDriver); },
       "Can't open OrvaneDrive device"},
      {"DMA block cannot be mapped", [](auto& w) { w.faults.openSection = STATUS_ACCESS_DENIED; },
       "Unable to allocate and map contiguous physical memory.  Memory may be too fragmented; try again after "
       "rebooting."},
  };
  for (const OpenFailure& c : cases) {
    // Restores the fixture before each case so one case's arrangement does not leak into the next.
    SetUp();
    c.arrange(world());
    {
      OrvaneDriveInterface system;
      EXPECT_STREQ(system.Open(), c.message) << c.what;
    }
    // Whatever this run created or started is gone again; what it found stays.
    EXPECT_EQ(world().services.count("orvanedrive"), c.serviceExisted ? 1u : 0u) << c.what;
    EXPECT_TRUE(world().serviceHandles.empty()) << c.what;
    EXPECT_TRUE(world().fileHandles.empty()) << c.what;
    EXPECT_TRUE(world().devices.empty()) << c.what;
    EXPECT_TRUE(world().views.empty()) << c.what;
  }
}

TEST_F(DriverInterface, ServicesThisRunCreatedAreDeletedEvenWhenTheStartFailed) {
  // Without the driver file the start fails after CreateService, and the service created by this
  // run must still be deleted.
  world().files.clear();
  {
    OrvaneDriveInterface system;
    EXPECT_STREQ(system.Open(), "Can't find file C:\\Tools\\OrvaneDrive.sys");
  }
  EXPECT_TRUE(world().services.empty());
}

// A driver that maps its DMA block but knows no stall request: the wrong version.
NTSTATUS DmaOnlyDispatch(PDEVICE_OBJECT, PIRP irp) {
  // Answers the DMA map request with a block of 0x10000 bytes. Every other control code is
  // rejected with STATUS_INVALID_PARAMETER, so Open's closing stall fails.
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_ORVANE_MAP_DMA_BLOCK) {
      *static_cast<DmaBlockInfo*>(irp->AssociatedIrp.SystemBuffer) = {0x40000000, 0x10000, 0x200000, 0};
      irp->IoStatus.Information = sizeof(DmaBlockInfo);
    } else {
      status = STATUS_INVALID_PARAMETER;
    }
  }
  irp->IoStatus.Status = status;
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS OldDriver(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  // Starts from RefusingDriver's device, link and create/close handlers, then adds the DMA-only
  // control handler.
  RefusingDriver(driver, registryPath);
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DmaOnlyDispatch;
  return STATUS_SUCCESS;
}

// Only a 32-bit process on 32-bit x86 Windows can be given the ports: the
// others are told so before anything is installed.
TEST_F(DriverInterface, ProcessesThatCannotHaveThePortsAreRefusedBeforeTheDriverIsInstalled) {
  using Bitness = standin::World::Bitness;
  // Neither a 64-bit process nor a 32-bit one on 64-bit Windows gets past the check, and no
  // Windows call is made at all.
  for (Bitness bitness : {Bitness::X64, Bitness::X86OnX64}) {
    world().bitness = bitness;
    {
      OrvaneDriveInterface system;
      EXPECT_STREQ(system.Open(),
                   "--bench hw runs only as the 32-bit orvdiag.exe (i686) on 32-bit x86 Windows: only there can "
                   "OrvaneDrive give a program the I/O ports");
    }
    EXPECT_EQ(TakeCalls(), Calls{}) << static_cast<int>(bitness);
    EXPECT_TRUE(world().services.empty());
  }
}

TEST_F(DriverInterface, ADriverWithoutTheStallRequestIsTheWrongVersion) {
  // Replaces the driver image at kDriverPath, so the service that starts runs OldDriver: its DMA
  // map succeeds and its stall is refused.
  world().AddDriverImage(kDriverPath, OldDriver);
  OrvaneDriveInterface system;
  EXPECT_STREQ(system.Open(), "Wrong version of OrvaneDrive");
}

TEST(DriverImagePath, SitsBesideTheProgramOrInTheCurrentDirectory) {
  struct Case {
    std::string program, currentDirectory, driver;
  };
  // Worked lengths: longDirectory is 303 characters, past MAX_PATH (260). longCurrent is 243
  // characters, and adding the 16 characters of separator and file name gives a 259-character
  // result.
  const std::string longDirectory = "C:\\" + std::string(300, 'd');
  const std::string longCurrent = "C:\\" + std::string(240, 'c');
  const Case cases[] = {
      {"C:\\Tools\\diag.exe", "C:\\Work", "C:\\Tools\\OrvaneDrive.sys"},
      {"D:diag.exe", "C:\\Work", "D:OrvaneDrive.sys"},
      {"C:\\Tools:stream\\x", "C:\\Work", "C:\\Tools:stream\\OrvaneDrive.sys"},
      {"C:\\odd:diag.exe", "C:\\Work", "C:\\odd:OrvaneDrive.sys"},
      {"diag.exe", "C:\\Work", "C:\\Work\\OrvaneDrive.sys"},
      {"diag.exe", "C:\\", "C:\\OrvaneDrive.sys"},
      {"diag.exe", "E:", "E:OrvaneDrive.sys"},
      {"diag.exe", longCurrent, longCurrent + "\\OrvaneDrive.sys"},
      {longDirectory + "\\diag.exe", "C:\\Work", longDirectory + "\\OrvaneDrive.sys"},
  };
  for (const Case& c : cases) {
    // A plain TEST has no fixture, so the world is reset by hand for each case and once more after
    // the loop.
    standin::Reset();
    standin::TheWorld().programPath = c.program;
    standin::TheWorld().currentDirectory = c.currentDirectory;
    std::string path;
    ASSERT_TRUE(DriverImagePath(path)) << c.program;
    EXPECT_EQ(path, c.driver) << c.program;
  }
  standin::Reset();
}

// Fixture whose interface is already open. The calls and stalls of Open are discarded, so each
// test checks only its own.
class OpenedInterface : public DriverInterface {
 protected:
  void SetUp() override {
    DriverInterface::SetUp();
    ASSERT_EQ(system.Open(), nullptr);
    TakeCalls();
    world().stalls.clear();
  }
  void TearDown() override {}  // the interface unloads the driver first

  OrvaneDriveInterface system;
};

TEST_F(OpenedInterface, SelectingMapsTheFunctionsRegistersAsA128ByteWindow) {
  EXPECT_EQ(system.ReadMem32(0x08), 0u);  // nothing selected yet: no window
  world().memory.Write32(kRegisters + 0x08, 0xCAFEF00D);
  system.SelectDevice(0, 3);
  ASSERT_NE(system.regWindow, nullptr);
  EXPECT_EQ(TakeCalls(), Calls{kMap});
  EXPECT_EQ(system.ReadMem32(0x1008), 0xCAFEF00Du);  // offsets wrap at 4 KiB
  system.WriteMem32(0x30, 0x01020304);
  EXPECT_EQ(world().memory.Read32(kRegisters + 0x30), 0x01020304u);
  // The dword written at 0x30 is 0x01020304, read in little-endian order: ReadMem16(0x18) gives
  // its low half 0x0304, and ReadMem8(0x33) gives its top byte 0x01.
  EXPECT_EQ(system.ReadMem16(0x18), 0x0304);
  EXPECT_EQ(system.ReadMem8(0x33), 0x01);

  // Selecting again replaces the view.
  system.SelectDevice(0, 3);
  EXPECT_EQ(TakeCalls(), (Calls{kUnmap, kMap}));
  EXPECT_EQ(world().views.size(), 2u);  // the DMA block and one window
}

TEST_F(OpenedInterface, AFunctionWithoutAMappableMemoryBaseHasNoWindow) {
  // No base; a base with nothing behind it; an I/O BAR in the second place,
  // whose port number is no memory address.
  for (uint32_t base : {0u, 0xC0000000u, 0x0000E101u}) {
    // Dword 5 is BAR 1. In 0xE101 the low I/O bit is set, so it names port 0xE100.
    BoardDword(5) = base;
    system.SelectDevice(0, 3);
    EXPECT_EQ(system.regWindow, nullptr) << base;
    system.WriteMem32(0x08, 0xFFFFFFFF);
    // With no window, writes are dropped and reads give 0.
    EXPECT_EQ(system.ReadMem32(0x08), 0u) << base;
  }
  EXPECT_EQ(TakeCalls(), Calls{kMap});  // neither base 0 nor the I/O BAR is sent to the driver
  // The write at offset 8 did not reach memory at the I/O BAR's port number 0xE100 plus 8.
  EXPECT_EQ(world().memory.Read32(0xE108), 0u);
}

TEST_F(OpenedInterface, MapWindowReplacesTheAuxiliaryView) {
  PresentWindowDevice();
  system.windowBase = static_cast<uint32_t>(kDeviceRange);
  ASSERT_TRUE(system.MapWindow(0x20100, 0x100));
  // auxWindow keeps the low 12 bits of 0x20100, that is 0x100, as its offset within the page.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(system.auxWindow) & 0xFFF, 0x100u);
  ASSERT_TRUE(system.MapWindow(0x30000, 0x100));
  // The second MapWindow unmaps the first view, so only the DMA block and one auxiliary view
  // exist.
  EXPECT_EQ(TakeCalls(), (Calls{kMap, kUnmap, kMap}));
  EXPECT_EQ(world().views.size(), 2u);
  EXPECT_FALSE(system.MapWindow(0x40000000, 0x100));
  EXPECT_EQ(system.auxWindow, nullptr);
  system.UnmapWindow();
  EXPECT_EQ(world().views.size(), 1u);
}

// The writing commands' guard: real hardware is written only when it is a 21143.
TEST_F(OpenedInterface, WritingIsRefusedOnFunctionsThatAreNot21143s) {
  world().pci.Add(0, 5, 0, 0x12298086, 0x02000000);
  // The board at 0:3 carries the 21143 ID 0x00191011 from SetUp, while the one added at 0:5
  // carries another.
  EXPECT_EQ(system.WriteRefusal(0, 3), "");
  EXPECT_EQ(system.WriteRefusal(0, 5),
            "board 0:5 (0000:00:05.0) is 8086:1229, not a DEC 21143 (1011:0019); on real hardware orvdiag touches "
            "only 21143s (--allow-non-21143 overrides)");
  // Named as --board reads it (decimal) beside the kernel's address (hexadecimal).
  world().pci.Add(0, 16, 0, 0x12298086, 0x02000000);
  // Device 16 appears as 16 in the board name and as 0x10 in the address.
  EXPECT_EQ(system.WriteRefusal(0, 16).substr(0, 31), "board 0:16 (0000:00:10.0) is 80");
  EXPECT_NE(system.WriteRefusal(0, 9), "") << "an empty slot is no 21143 either";
}

TEST_F(DriverInterface, AllowingAnyFunctionLiftsTheWritingGuard) {
  world().pci.Add(0, 5, 0, 0x12298086, 0x02000000);
  OrvaneDriveInterface permissive(true);
  ASSERT_EQ(permissive.Open(), nullptr);
  EXPECT_EQ(permissive.WriteRefusal(0, 5), "");
}

TEST_F(OpenedInterface, ShortDelaysAreDriverStallsLongerOnesSleep) {
  // A 999 µs delay goes to the driver as one stall. 1000 µs becomes Sleep 1 and 1001 µs becomes
  // Sleep 2, so sleeps round up to whole milliseconds.
  system.DelayMicroseconds(999);
  system.DelayMicroseconds(1000);
  system.DelayMicroseconds(1001);
  EXPECT_EQ(world().stalls, std::vector<ULONG>{999});
  EXPECT_EQ(TakeCalls(), (Calls{kStallOne, "Sleep 1", "Sleep 2"}));
}

TEST_F(OpenedInterface, ATimeoutExpiresAfterItsSecondsPlusOne) {
  system.StartTimeout(-1);  // deadline is now: already reached
  EXPECT_TRUE(system.TimedOut());
  system.StartTimeout(1);
  EXPECT_FALSE(system.TimedOut());
}

}  // namespace
