#include "platform/linux/unscanned_functions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace {
namespace fs = std::filesystem;

// The kernel's list of functions as sysfs shows it, in a tree of its own.
class UnscannedFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orv-unscanned-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bus/pci/devices");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Function(const std::string& address, const char* vendor, const char* device) {
    const fs::path path = root_ / "bus/pci/devices" / address;
    fs::create_directories(path);
    std::ofstream(path / "vendor") << vendor << "\n";
    std::ofstream(path / "device") << device << "\n";
  }
  std::vector<std::string> Warnings(const std::set<std::pair<int, int>>& scanned) {
    return UnscannedFunctionWarnings(root_.string(), [&](int bus, int device) { return scanned.count({bus, device}) > 0; });
  }

  fs::path root_;
};

TEST_F(UnscannedFunctions, NamesEveryFunctionTheScanDidNotReach) {
  Function("0000:00:00.0", "0x8086", "0x1237");
  Function("0000:00:02.0", "0x1011", "0x0019");
  Function("0000:00:1f.3", "0x8086", "0x2930");  // another function of a slot the scan found
  Function("0000:00:1f.0", "0x8086", "0x2918");
  Function("0000:28:00.0", "0x1011", "0x0019");  // behind an expander bridge's root bus 0x28
  Function("0000:03:00.1", "0x1011", "0x0019");  // a 21143 as function 1 of a found slot
  Function("0000:03:00.0", "0x1011", "0x0019");
  Function("0001:00:05.0", "0x1011", "0x0019");  // another PCI domain
  Function("0000:00:10.0", "0x1011", "0x0019");  // the scan missed slot 16 of bus 0
  const std::vector<std::string> warnings = Warnings({{0, 0}, {0, 2}, {0, 31}, {3, 0}});
  const std::vector<std::string> expected = {
      "Function 0000:00:10.0 (1011:0019) is not in the card list: the scan through ports 0xCF8/0xCFC does not reach it",
      "Function 0000:03:00.1 (1011:0019) is not in the card list: the scan through ports 0xCF8/0xCFC lists function 0 "
      "of each slot only",
      "Function 0000:28:00.0 (1011:0019) is not in the card list: the scan through ports 0xCF8/0xCFC does not reach it",
      "Function 0001:00:05.0 (1011:0019) is not in the card list: the scan through ports 0xCF8/0xCFC does not reach it",
  };
  EXPECT_EQ(warnings, expected);
}

TEST_F(UnscannedFunctions, NoSysfsMeansNothingToCompare) {
  fs::remove_all(root_);
  EXPECT_TRUE(Warnings({}).empty());
}

}  // namespace
