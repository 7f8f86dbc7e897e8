#pragma once
#include <string>
#include <vector>

// Loading and unloading the orvanedrive module from a file, as modprobe
// would, without a module database.
namespace kernel_module {

// Where the module is looked for, in this order: beside the program, then in
// the kernel's module tree (`modulesDir`, /lib/modules/RELEASE): updates/dkms/,
// where Debian's DKMS installs it (package orvanedrive-dkms), and extra/,
// where "make modules_install" and other systems' DKMS put it.
std::vector<std::string> ModuleFileCandidates(const std::string& programPath, const std::string& modulesDir);
// The first candidate that exists; empty when none does.
std::string FindModuleFile(const std::string& programPath, const std::string& modulesDir);
// The running kernel's module tree.
std::string RunningKernelModules();

// Whether a module of that name is in the running kernel (/sys/module/NAME).
bool IsLoaded(const char* name);

// Loads the module file; "" on success, else the reason. *loadedHere is true
// only when this call put the module into the kernel: one that another
// process loaded first (EEXIST) is not this run's to unload.
std::string Load(const std::string& path, bool* loadedHere);
// Unloads the module by name; "" on success, else the reason.
std::string Unload(const char* name);
// The running kernel's release (uname -r).
std::string RunningKernel();

}  // namespace kernel_module
