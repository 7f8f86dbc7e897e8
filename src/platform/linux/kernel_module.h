#pragma once
#include <string>

// Loading and unloading the orvanedrive module from a file, as modprobe
// would, without a module database.
namespace kernel_module {

// Where the module is looked for: beside the program, then the running
// kernel's module tree (where "make modules_install" puts it).
std::string BesideProgram(const std::string& programPath);
std::string InstalledPath();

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
