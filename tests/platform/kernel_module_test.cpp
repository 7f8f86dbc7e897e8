/*
 * Checks where the orvanedrive.ko module is looked for. FindModuleFile takes the program path and
 * a modules tree and returns the first candidate file that exists, or an empty string when none
 * does. ModuleFileCandidates lists the places in order: beside the program, then updates/dkms,
 * then extra under the tree.
 */
#include "platform/linux/kernel_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {
namespace fs = std::filesystem;

// Where --bench hw finds orvanedrive.ko: beside the program, where Debian's
// DKMS installs it (package orvanedrive-dkms), or where "make
// modules_install" puts it; the first place that holds it wins.
TEST(KernelModuleFile, TakesTheFirstPlaceThatHoldsIt) {
  // A per-process directory under the temporary directory keeps concurrent runs of this test
  // apart.
  const fs::path root = fs::temp_directory_path() / ("orv-module-file-" + std::to_string(getpid()));
  const std::string program = (root / "bin/orvdiag").string();
  const std::string modules = (root / "lib/modules/6.1.0-58-amd64").string();
  const fs::path beside = root / "bin/orvanedrive.ko";
  const fs::path dkms = fs::path(modules) / "updates/dkms/orvanedrive.ko";
  const fs::path extra = fs::path(modules) / "extra/orvanedrive.ko";
  struct Case {
    const char* name;
    std::vector<fs::path> present;
    fs::path found;  // empty: none
  } cases[] = {
      {"nowhere", {}, {}},
      {"beside the program only", {beside}, beside},
      {"DKMS's place only", {dkms}, dkms},
      {"extra/ only", {extra}, extra},
      {"DKMS's build before a hand-installed one", {dkms, extra}, dkms},
      {"beside the program before the kernel's tree", {beside, dkms, extra}, beside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty tree with only bin/ present, so files made for an earlier
    // case cannot be found.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    for (const fs::path& file : c.present) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "module";
    }
    EXPECT_EQ(kernel_module::FindModuleFile(program, modules), c.found.string());
  }
  fs::remove_all(root);
}

TEST(KernelModuleFile, NamesTheRunningKernelsTree) {
  EXPECT_EQ(kernel_module::RunningKernelModules(), "/lib/modules/" + kernel_module::RunningKernel());
  // A program name with no directory part puts the first candidate in the current directory.
  const std::vector<std::string> places = kernel_module::ModuleFileCandidates("orvdiag", "/lib/modules/K");
  EXPECT_EQ(places, (std::vector<std::string>{"./orvanedrive.ko", "/lib/modules/K/updates/dkms/orvanedrive.ko",
                                               "/lib/modules/K/extra/orvanedrive.ko"}));
}

}  // namespace
