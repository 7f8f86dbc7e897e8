/*
 * Runs ScanBuses on a FakeConfigSystem and checks the bus and device records it builds. Add places
 * a device at a bus and device number from an ID dword (vendor in the low half), a class dword
 * (revision in the low byte) and an optional header dword. It returns the device's configuration
 * dwords so a test can set more: index 6 is offset 0x18, index 11 is offset 0x2C. Layout flattens
 * the bus list into text so a whole layout compares in one assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_config_system.h"

namespace {

// Class dwords for offset 0x08: base class in the top byte, subclass below it, revision 0, so
// 0x06040000 is a PCI-to-PCI bridge.
constexpr uint32_t kHostBridgeClass = 0x06000000;
constexpr uint32_t kPciBridgeClass = 0x06040000;
constexpr uint32_t kEthernetClass = 0x02000000;
constexpr uint32_t kBridgeHeader = 0x00010000;  // header type 1 in byte 0x0E

// "bus:device@record" for every device record, records in list order.
std::vector<std::string> Layout(const PCI_System& system) {
  std::vector<std::string> out;
  for (PciBusInfo* bus = system.busList; bus != nullptr; bus = bus->next) {
    out.push_back("bus " + std::to_string(bus->busNumber) + " (" + std::to_string(bus->deviceCount) + ")");
    for (PciDeviceInfo* d = bus->devices; d != nullptr; d = d->next)
      out.push_back("  " + std::to_string(d->busNumber) + ":" + std::to_string(d->deviceNumber) + " sec " +
                    std::to_string(d->secondaryBus) + " sub " + std::to_string(d->subordinateBus));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(Scan, HostBridgeMakesBusZeroAndLaterBridgesMakeNoRecords) {
  FakeConfigSystem system;
  system.Add(0, 0, 0x12378086, kHostBridgeClass);
  system.Add(0, 5, 0x00011011, kPciBridgeClass, kBridgeHeader)[6] = 0x00010100;  // pri 0 sec 1 sub 1
  system.Add(0, 7, 0x00191011, kEthernetClass);
  system.Add(1, 2, 0x00191011, kEthernetClass);
  ASSERT_EQ(system.ScanBuses(), nullptr);
  // Bus 1 is found through the bridge at 0:5, yet that bridge's record keeps sec 0 sub 0, and bus
  // 1's record comes after bus 0's.
  EXPECT_EQ(Layout(system), (Lines{"bus 0 (3)", "  0:0 sec 0 sub 0", "  0:5 sec 0 sub 0", "  0:7 sec 0 sub 0",
                                   "bus 1 (1)", "  1:2 sec 0 sub 0"}));
  EXPECT_EQ(system.DeviceCount(), 4);
}

TEST(Scan, BridgeFirstOnABusRecordsItsSecondaryBusFirst) {
  FakeConfigSystem system;
  system.Add(0, 0, 0x00011011, kPciBridgeClass, kBridgeHeader)[6] = 0x00030200;  // pri 0 sec 2 sub 3
  system.Add(0, 1, 0x00191011, kEthernetClass);
  system.Add(2, 0, 0x00191011, kEthernetClass);
  ASSERT_EQ(system.ScanBuses(), nullptr);
  // With no host bridge ahead of it, the bridge at 0:0 does record its buses, and bus 2's record
  // is placed in the list before bus 0's.
  EXPECT_EQ(Layout(system), (Lines{"bus 2 (1)", "  2:0 sec 0 sub 0", "bus 0 (2)", "  0:0 sec 2 sub 3",
                                   "  0:1 sec 0 sub 0"}));
}

TEST(Scan, BridgesToBusesBeyondTheScanAreNamed) {
  FakeConfigSystem system;
  system.Add(0, 0, 0x12378086, kHostBridgeClass);
  system.Add(0, 3, 0x00011011, kPciBridgeClass, kBridgeHeader)[6] = 0x00282800;  // sec 40 sub 40: unreachable
  system.Add(0, 4, 0x00011011, kPciBridgeClass, kBridgeHeader)[6] = 0x00221e00;  // sec 30 sub 34: partly
  system.Add(0, 5, 0x00011011, kPciBridgeClass, kBridgeHeader)[6] = 0x001f0200;  // sec 2 sub 31: all reached
  ASSERT_EQ(system.ScanBuses(), nullptr);
  // 0x00221e00 gives secondary 0x1e (30) and subordinate 0x22 (34); the warning clips that range
  // to 32-34, while the 2-31 bridge gets no warning.
  EXPECT_EQ(system.scanWarnings,
            (Lines{"Bridge at Bus 00 Device 03 leads to buses 40-40; buses from 32 up are not scanned, so nothing "
                   "there is listed",
                   "Bridge at Bus 00 Device 04 leads to buses 32-34; buses from 32 up are not scanned, so nothing "
                   "there is listed"}));
}

TEST(Scan, FirstDeviceThatIsNoBridgeMakesItsOwnBusRecord) {
  FakeConfigSystem system;
  system.Add(3, 4, 0x00191011, kEthernetClass);
  ASSERT_EQ(system.ScanBuses(), nullptr);
  EXPECT_EQ(Layout(system), (Lines{"bus 3 (1)", "  3:4 sec 0 sub 0"}));
}

TEST(Scan, VendorFfffIsAbsentAnythingElseIsRecorded) {
  FakeConfigSystem system;
  system.Add(0, 1, 0xFFFFFFFF, 0xFFFFFFFF);
  system.Add(0, 2, 0xFFFF0000, kEthernetClass);  // vendor 0x0000: recorded
  ASSERT_EQ(system.ScanBuses(), nullptr);
  ASSERT_NE(system.busList, nullptr);
  ASSERT_EQ(system.busList->deviceCount, 1u);
  EXPECT_EQ(system.busList->devices->deviceNumber, 2u);
  // The device ID is the ID dword's high half, so 0xFFFF0000 yields device 0xFFFF with vendor
  // 0x0000.
  EXPECT_EQ(system.busList->devices->deviceId, 0xFFFFu);
}

TEST(Scan, RecordFieldsAndBridgeSubsystemIds) {
  FakeConfigSystem system;
  auto& nic = system.Add(0, 1, 0x00191011, 0x02000041, 0x00800000);
  // Low half 0x13D8 is the subsystem vendor and high half 0x0430 the subsystem ID, as the checks
  // below expect.
  nic[11] = 0x043013D8;
  auto& bridge = system.Add(0, 2, 0x00011011, kPciBridgeClass, kBridgeHeader);
  bridge[11] = 0x12345678;  // bridges' 0x2C is no subsystem ID
  ASSERT_EQ(system.ScanBuses(), nullptr);
  const PciDeviceInfo* d = system.busList->devices;
  EXPECT_EQ(d->vendorId, 0x1011u);
  EXPECT_EQ(d->deviceId, 0x0019u);
  EXPECT_EQ(d->revisionId, 0x41u);
  EXPECT_EQ(d->baseClass, 2u);
  EXPECT_EQ(d->headerType, 0x80u);
  EXPECT_EQ(d->subsystemVendorId, 0x13D8u);
  EXPECT_EQ(d->subsystemId, 0x0430u);
  d = d->next;
  EXPECT_EQ(d->subsystemVendorId, 0u);
  EXPECT_EQ(d->subsystemId, 0u);
}

TEST(Scan, DeviceCountWrapsAtEightBits) {
  FakeConfigSystem system;
  for (int bus = 0; bus < 9; ++bus)
    for (int device = 0; device < 32; ++device) system.Add(bus, device, 0x00191011, kEthernetClass);
  ASSERT_EQ(system.ScanBuses(), nullptr);
  // Nine buses of 32 devices make 288 records, but DeviceCount reports 288 mod 256 = 32, while the
  // per-bus counts still sum to 288.
  EXPECT_EQ(system.DeviceCount(), (9 * 32) % 256);
  unsigned records = 0;
  for (PciBusInfo* bus = system.busList; bus != nullptr; bus = bus->next) records += bus->deviceCount;
  EXPECT_EQ(records, 9u * 32u);
}

TEST(Scan, AddDeviceToAMissingBusFails) {
  FakeConfigSystem system;
  auto* device = new PciDeviceInfo;
  EXPECT_FALSE(system.AddDevice(7, device));
  EXPECT_EQ(system.DeviceCount(), 1) << "the count grows before the bus is looked up";
  // The failed add leaves the record with the test, which frees it.
  delete device;
}

}  // namespace
