// The VFIO backend's parts that need no device: the scan from a sysfs tree,
// the answers to configuration cycles, what it says when a board cannot be
// opened, and the bind/unbind steps, on a sysfs tree of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pci/backend_failure.h"
#include "platform/vfio/vfio_binding.h"
#include "platform/vfio/vfio_system.h"

namespace {
namespace fs = std::filesystem;

// A 64-byte header as sysfs gives it to a user who is not root.
std::vector<uint8_t> Header(uint32_t id, uint32_t classRev, uint8_t headerType, uint32_t bar0 = 0, uint32_t bar1 = 0,
                            uint32_t subsystem = 0, uint32_t busNumbers = 0) {
  // Starts from 64 zero bytes, the length that later reads treat as all sysfs gives; `put` writes
  // each word little-endian, as PCI configuration space is laid out.
  std::vector<uint8_t> bytes(64, 0);
  auto put = [&](int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(0x00, id);
  // The word at 0x04 is the same in every header; the configuration test reads it back to show
  // that a write did not change it.
  put(0x04, 0x02800007);
  put(0x08, classRev);
  bytes[0x0E] = headerType;
  put(0x10, bar0);
  put(0x14, bar1);
  // Bit 0 of the header type marks a bridge, whose bus-number word sits at 0x18; other functions
  // carry the subsystem word at 0x2C instead.
  if (headerType & 1) put(0x18, busNumbers);
  else put(0x2C, subsystem);
  return bytes;
}

class VfioSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orv-vfio-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sys/kernel/iommu_groups");
    fs::create_directories(root_ / "dev/vfio");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Sys() const { return (root_ / "sys").string(); }
  std::string Dev() const { return (root_ / "dev").string(); }
  VfioPaths Paths() const { return {Sys(), Dev()}; }

  // Lays a function out as sysfs does: its raw config bytes, plus vendor and device as "0x%04x"
  // text taken from header bytes 0-1 and 2-3, so 0x00191011 gives vendor 0x1011 and device 0x0019.
  fs::path Function(const std::string& address, const std::vector<uint8_t>& header) {
    const fs::path path = root_ / "sys/bus/pci/devices" / address;
    fs::create_directories(path);
    std::ofstream(path / "config", std::ios::binary).write(reinterpret_cast<const char*>(header.data()),
                                                            static_cast<std::streamsize>(header.size()));
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x\n", header[0] | header[1] << 8);
    std::ofstream(path / "vendor") << text;
    std::snprintf(text, sizeof text, "0x%04x\n", header[2] | header[3] << 8);
    std::ofstream(path / "device") << text;
    return path;
  }
  void Bind(const fs::path& function, const std::string& driver) {
    fs::create_directories(root_ / "sys/bus/pci/drivers" / driver);
    // Any earlier driver link is removed first because create_symlink fails on an existing name;
    // this lets a test rebind one function several times.
    fs::remove(function / "driver");
    fs::create_symlink(root_ / "sys/bus/pci/drivers" / driver, function / "driver");
  }
  void Group(const fs::path& function, int group) {
    // Links both ways, group to member and member to group, as the kernel's tree does; a function
    // gets a group only through this call.
    const fs::path dir = root_ / "sys/kernel/iommu_groups" / std::to_string(group);
    fs::create_directories(dir / "devices");
    fs::create_symlink(function, dir / "devices" / function.filename());
    fs::create_symlink(dir, function / "iommu_group");
  }
  std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A PC: host bridge, a 21143 at 00:02 with a second function, a bridge to
  // bus 1 with a 21143 behind it, one on root bus 0x28 and one in domain 1.
  void TypicalPc() {
    Function("0000:00:00.0", Header(0x29c08086, 0x06000000, 0));
    // Only this function gets an IOMMU group (5), BARs and a subsystem word; 00:02.1, 28:00.0 and
    // 0001:00:00.0 exist only to be reported as unlisted.
    tulip_ = Function("0000:00:02.0", Header(0x00191011, 0x02000041, 0, 0xc001, 0xfebf1000, 0x043013d8));
    Function("0000:00:02.1", Header(0x00191011, 0x02000041, 0));
    // Slot 0x1e is 30 on bus 0; its bus-number word sets the secondary and subordinate bus to 1,
    // which is how the scan reaches 01:00.0.
    Function("0000:00:1e.0", Header(0x244e8086, 0x060400d2, 1, 0, 0, 0, 0x00010100));
    Function("0000:01:00.0", Header(0x00191011, 0x02000041, 0, 0xd001, 0xfea00000, 0x010013d8));
    Function("0000:28:00.0", Header(0x00191011, 0x02000041, 0));
    Function("0001:00:00.0", Header(0x00191011, 0x02000041, 0));
    Group(tulip_, 5);
  }

  fs::path root_;
  fs::path tulip_;
};

TEST_F(VfioSysfsTest, ScanFindsEveryFunctionWithBridgeBusesAndNamesWhatItCannotList) {
  TypicalPc();
  VfioSystem system(false, Paths());
  ASSERT_EQ(system.Open(), nullptr);
  std::vector<std::string> found;
  // busList and each bus's devices are singly linked lists ended by nullptr. 1072 and 256 are the
  // upper halves, 0x0430 and 0x0100, of the subsystem words given at 0x2C; the functions without
  // one read 0.
  for (const PciBusInfo* bus = system.busList; bus != nullptr; bus = bus->next)
    for (const PciDeviceInfo* device = bus->devices; device != nullptr; device = device->next)
      found.push_back(std::to_string(bus->busNumber) + ":" + std::to_string(device->deviceNumber) + "=" +
                      std::to_string(device->subsystemId));
  // The bridge is listed on bus 0 and leads the scan to bus 1.
  EXPECT_EQ(found, (std::vector<std::string>{"0:0=0", "0:2=1072", "0:30=0", "1:0=256"}));
  // The warnings are joined with newlines so that each expected sentence can be searched for in
  // one string and printed whole on failure.
  const std::string warnings = [&] {
    std::string all;
    for (const std::string& w : system.scanWarnings) all += w + "\n";
    return all;
  }();
  EXPECT_NE(warnings.find("Function 0000:00:02.1 (1011:0019) is not in the card list: the scan lists function 0 of each slot only"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Function 0000:28:00.0 (1011:0019) is not in the card list: the scan lists buses 0 to 31 only"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("Function 0001:00:00.0 (1011:0019) is not in the card list: it is in PCI domain 0001"), std::string::npos) << warnings;
}

TEST_F(VfioSysfsTest, ConfigurationCyclesAreAnsweredFromSysfsAndNeverWrittenAround) {
  TypicalPc();
  VfioSystem system(false, Paths());
  ASSERT_EQ(system.Open(), nullptr);
  // ReadConfig32 takes bus, slot, offset and function, in that order, as the calls below show.
  EXPECT_EQ(system.ReadConfig32(0, 2, 0x00, 0), 0x00191011u);
  EXPECT_EQ(system.ReadConfig32(0, 2, 0x14, 0), 0xfebf1000u);
  EXPECT_EQ(system.ReadConfig32(0, 30, 0x18, 0), 0x00010100u) << "the bridge's bus numbers";
  EXPECT_EQ(system.ReadConfig32(0, 2, 0x00, 1), 0x00191011u) << "function 1";
  EXPECT_EQ(system.ReadConfig32(0, 2, 0x40, 0), 0u) << "past the 64 bytes sysfs gave";
  EXPECT_EQ(system.ReadConfig32(0, 9, 0x00, 0), 0xFFFFFFFFu) << "no function there";
  // A board the program has not opened is not written through the ports.
  system.SelectDevice(0, 2);
  system.WriteDeviceConfig32(0x04, 0);
  // 0x02800007 is what Header put at 0x04, so the zero written above did not change what is read.
  EXPECT_EQ(system.ReadConfig32(0, 2, 0x04, 0), 0x02800007u);
  EXPECT_EQ(system.ReadMem32(0x28), 0u) << "no registers for a board not opened";
}

TEST_F(VfioSysfsTest, MemoryWindowsComeFromEveryFunctionsResourceFile) {
  TypicalPc();
  // I/O BAR, memory BAR, an unused line; a bridge's memory window.
  std::ofstream(tulip_ / "resource") << "0x000000000000c000 0x000000000000c07f 0x0000000000040101\n"
                                        "0x00000000febf1000 0x00000000febf107f 0x0000000000040200\n"
                                        "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
  std::ofstream(root_ / "sys/bus/pci/devices/0000:00:1e.0/resource")
      << "0x00000000fea00000 0x00000000feafffff 0x0000000000000200\n";
  // Each line of a resource file gives start, end and flags. Only the two memory lines come back,
  // tulip's before the bridge's; the I/O BAR and the all-zero line are left out.
  const auto windows = sysfs_pci::MemoryResources(Sys());
  EXPECT_EQ(windows, (std::vector<std::pair<uint64_t, uint64_t>>{{0xfebf1000, 0xfebf107f}, {0xfea00000, 0xfeafffff}}));
}

TEST_F(VfioSysfsTest, WithoutIommuGroupsTheBackendSaysSoAndPointsAtTheModulePath) {
  TypicalPc();
  // With no iommu_groups directory, Open returns a message instead of nullptr.
  fs::remove_all(root_ / "sys/kernel/iommu_groups");
  VfioSystem system(false, Paths());
  const char* message = system.Open();
  ASSERT_NE(message, nullptr);
  EXPECT_NE(std::string(message).find("intel_iommu=on"), std::string::npos) << message;
  EXPECT_NE(std::string(message).find("use --bench hw"), std::string::npos) << message;
}

TEST_F(VfioSysfsTest, TouchingABoardItCannotOpenEndsWithWhatToDo) {
  TypicalPc();
  VfioSystem system(false, Paths());
  ASSERT_EQ(system.Open(), nullptr);
  // Not a 21143: refused as on --bench hw, nothing opened.
  EXPECT_NE(system.WriteRefusal(0, 0).find("is 8086:29c0, not a DEC 21143"), std::string::npos);

  // The cases run in this order on one system and one tree, and their changes stay. The tulip link
  // is replaced by the vfio-pci one, and /dev/vfio/vfio, once written, is still there for the last
  // case, which needs both.
  struct Case {
    const char* what;
    const char* driver;  // "" none
    bool vfioLoaded;
    const char* expected;
  } cases[] = {
      {"no driver", "", false,
       "board 0:2 (0000:00:02.0) is not bound to vfio-pci (no driver owns it); bind it as root: echo vfio-pci > "
       "/sys/bus/pci/devices/0000:00:02.0/driver_override && echo 0000:00:02.0 > /sys/bus/pci/drivers_probe"},
      {"the network driver", "tulip", false,
       "(the kernel's tulip driver owns it); bind it as root: echo vfio-pci > "
       "/sys/bus/pci/devices/0000:00:02.0/driver_override && echo 0000:00:02.0 > /sys/bus/pci/drivers/tulip/unbind && "
       "echo 0000:00:02.0 > /sys/bus/pci/drivers_probe"},
      {"bound, VFIO not loaded", "vfio-pci", false, "the kernel's VFIO is not loaded (/dev/vfio/vfio is missing)"},
      {"bound, a container that is no VFIO", "vfio-pci", true, "speaks another version"},
  };
  for (const Case& c : cases) {
    // An empty driver string leaves the function with no driver link, the state the first case
    // needs.
    if (*c.driver) Bind(tulip_, c.driver);
    // An empty regular file makes /dev/vfio/vfio exist; the expected message for it says the
    // container speaks another version.
    if (c.vfioLoaded) std::ofstream(root_ / "dev/vfio/vfio") << "";
    try {
      // The refusal for board 0:2 must come as a BackendFailure; returning normally fails the
      // case.
      system.WriteRefusal(0, 2);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const BackendFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos) << c.what << ": " << failure.what();
    }
  }
}

TEST_F(VfioSysfsTest, BindRefusesAnInterfaceThatIsUpAndWritesTheKernelsSteps) {
  TypicalPc();
  Bind(tulip_, "tulip");
  fs::create_directories(root_ / "sys/bus/pci/drivers/vfio-pci");
  fs::create_directories(tulip_ / "net/eth0");
  fs::create_directories(tulip_ / "net/eth1");
  // Bit 0x1 of an interface's flags is IFF_UP: eth0 (0x1002) is down and eth1 (0x1003) is up, so
  // only eth1 is reported.
  std::ofstream(tulip_ / "net/eth0/flags") << "0x1002\n";
  std::ofstream(tulip_ / "net/eth1/flags") << "0x1003\n";
  EXPECT_EQ(vfio_binding::InterfacesUp(Sys(), "0000:00:02.0"), std::vector<std::string>{"eth1"});
  try {
    vfio_binding::Bind(Sys(), Dev(), "0000:00:02.0", "board 0:2", "", "");
    ADD_FAILURE() << "bound a board whose interface is up";
  } catch (const vfio_binding::Error& error) {
    EXPECT_STREQ(error.what(),
                 "refusing to bind board 0:2: it carries the network interface eth1, which is up; take it down first "
                 "(ip link set eth1 down) if nothing needs it");
  }
  EXPECT_FALSE(fs::exists(tulip_ / "driver_override")) << "nothing written";

  // Down: the steps go to the kernel. This tree's kernel binds nothing, which
  // the command must notice.
  std::ofstream(tulip_ / "net/eth1/flags") << "0x1002\n";
  EXPECT_THROW(vfio_binding::Bind(Sys(), Dev(), "0000:00:02.0", "board 0:2", "", ""), vfio_binding::Error);
  // The three writes come in the kernel's order: the override, then the unbind from tulip, then a
  // probe. The probe binds nothing here, so Bind throws after writing them.
  EXPECT_EQ(Read(tulip_ / "driver_override"), "vfio-pci\n");
  EXPECT_EQ(Read(root_ / "sys/bus/pci/drivers/tulip/unbind"), "0000:00:02.0\n");
  EXPECT_EQ(Read(root_ / "sys/bus/pci/drivers_probe"), "0000:00:02.0\n");
}

TEST_F(VfioSysfsTest, BindAndUnbindSayWhatIsMissing) {
  TypicalPc();
  // No sys/bus/pci/drivers/vfio-pci directory exists yet, and Bind reports that as the module not
  // being loaded.
  try {
    vfio_binding::Bind(Sys(), Dev(), "0000:00:02.0", "board 0:2", "", "");
    ADD_FAILURE() << "bound without vfio-pci";
  } catch (const vfio_binding::Error& error) {
    EXPECT_STREQ(error.what(), "the vfio-pci driver is not loaded: modprobe vfio-pci");
  }
  try {
    // tulip_ has no driver link at this point, and Unbind names that in its error.
    vfio_binding::Unbind(Sys(), Dev(), "0000:00:02.0", "board 0:2");
    ADD_FAILURE() << "unbound a board vfio-pci does not hold";
  } catch (const vfio_binding::Error& error) {
    EXPECT_STREQ(error.what(), "board 0:2 is not bound to vfio-pci (no driver)");
  }
  // Already bound: the group's node is handed over to the user and group given.
  if (geteuid() != 0) GTEST_SKIP() << "handing a node over needs root";
  // Group 5 from TypicalPc gives the node name /dev/vfio/5, created here as a plain file for Bind
  // to hand over.
  Bind(tulip_, "vfio-pci");
  std::ofstream(root_ / "dev/vfio/5") << "";
  // When the board is already bound, Bind writes no kernel steps and returns two report lines: the
  // binding state and the new owner of the group node.
  const auto lines = vfio_binding::Bind(Sys(), Dev(), "0000:00:02.0", "board 0:2", "65534", "65534");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "board 0:2: already bound to vfio-pci");
  EXPECT_NE(lines[1].find("IOMMU group 5, " + Dev() + "/vfio/5 belongs to user"), std::string::npos) << lines[1];
  struct stat info {};
  ASSERT_EQ(stat((root_ / "dev/vfio/5").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  // The node ends up owned by the given user and group, with mode 0660.
  EXPECT_EQ(info.st_mode & 0777, 0660u);
}

}  // namespace
