/*
 * Checks how FindDriverBinding reads a PCI function's kernel driver and network interfaces from a
 * sysfs tree, and how DriverBindingRefusal turns that into a refusal message. Each test builds its
 * own tree under the temporary directory: a directory per function under bus/pci/devices, a driver
 * symlink into bus/pci/drivers, and net entries for interfaces.
 */
#include "platform/linux/pci_driver_binding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {
namespace fs = std::filesystem;

// A sysfs tree of its own: functions under bus/pci/devices, drivers as
// symlinks, network interfaces under net/.
class DriverBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps parallel runs apart. Removing the tree first clears whatever an aborted
    // run left.
    root_ = fs::temp_directory_path() / ("orv-sysfs-" + std::to_string(getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Function(const std::string& address) {
    const fs::path path = root_ / "bus/pci/devices" / address;
    fs::create_directories(path);
    return path;
  }
  void Bind(const fs::path& function, const std::string& driver) {
    fs::create_directories(root_ / "bus/pci/drivers" / driver);
    fs::create_symlink(root_ / "bus/pci/drivers" / driver, function / "driver");
  }

  fs::path root_;
};

TEST_F(DriverBindingTest, UnboundFunctionIsNotRefused) {
  Function("0000:00:02.0");
  const PciDriverBinding binding = FindDriverBinding(root_.string(), 0, 2);
  EXPECT_EQ(binding.driver, "");
  EXPECT_EQ(DriverBindingRefusal(binding), "");
  // A function sysfs does not know at all (another domain's numbering, a
  // machine without sysfs) is not refused on this ground either.
  EXPECT_EQ(FindDriverBinding(root_.string(), 7, 1).driver, "");
}

TEST_F(DriverBindingTest, BoundFunctionNamesDriverInterfacesAndTheUnbindCommand) {
  const fs::path function = Function("0000:1f:03.0");
  Bind(function, "tulip");
  // eth1 is created first, yet the message lists eth0 before eth1.
  fs::create_directories(function / "net/eth1");
  fs::create_directories(function / "net/eth0");
  // Bus 0x1f and device 3 are found under 0000:1f:03.0.
  const PciDriverBinding binding = FindDriverBinding(root_.string(), 0x1f, 3);
  EXPECT_EQ(binding.driver, "tulip");
  EXPECT_EQ(DriverBindingRefusal(binding),
            "the kernel's tulip driver owns it (network interface eth0, eth1); unbind it first: "
            "echo 0000:1f:03.0 > /sys/bus/pci/drivers/tulip/unbind");
}

TEST_F(DriverBindingTest, BoundFunctionWithoutInterfaceIsRefusedToo) {
  Bind(Function("0000:00:04.0"), "de2104x");
  // With no net entry, the message leaves out the interface list.
  EXPECT_EQ(DriverBindingRefusal(FindDriverBinding(root_.string(), 0, 4)),
            "the kernel's de2104x driver owns it; unbind it first: echo 0000:00:04.0 > "
            "/sys/bus/pci/drivers/de2104x/unbind");
}

}  // namespace
