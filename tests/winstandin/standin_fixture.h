#pragma once
#include <gtest/gtest.h>

#include "standin_world.h"
#include "win32_standin.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// A fresh stand-in Windows with OrvaneDrive.sys beside the program file
// C:\Tools\diag.exe and 2 MiB of device memory at 0xFEB00000 for register
// windows, which PCI functions' BARs may claim.
class StandinWindows : public ::testing::Test {
 protected:
  static constexpr uint64_t kDeviceRange = 0xFEB00000;
  static constexpr const char* kDriverPath = "C:\\Tools\\OrvaneDrive.sys";

  void SetUp() override {
    standin::Reset();
    world().AddDriverImage(kDriverPath, DriverEntry);
    world().memory.AddRange(kDeviceRange, 0x200000);
  }

  // Function 0:4.0, decoding memory and I/O: a 1 MiB memory BAR over the
  // first half of the device range and 128 ports at 0xE000.
  static standin::PciConfiguration::Function& PresentWindowDevice() {
    auto& function = world().pci.Add(0, 4, 0, 0x00041234, 0x05800000);
    function.dwords[1] = 0x00000007;
    standin::PciConfiguration::SetBar(function, 0, kDeviceRange, 0x100000);
    standin::PciConfiguration::SetBar(function, 1, 0xE000, 0x80, 1);
    return function;
  }
  void TearDown() override { standin::Reset(); }

  static standin::World& world() { return standin::TheWorld(); }

  // Installs and starts the driver the way an administrator's tool would,
  // leaving no handles open and a clean call log.
  static void StartDriverService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceA(manager, "OrvaneDrive", "OrvaneDrive", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kDriverPath, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_TRUE(StartServiceA(service, 0, nullptr));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    world().calls.clear();
  }
};
