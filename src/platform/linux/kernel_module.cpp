/*
 * Finds, loads and unloads the orvanedrive module through the finit_module and delete_module
 * system calls. It reads the kernel release from uname and whether the module is present from
 * /sys/module.
 */
#include "platform/linux/kernel_module.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kernel_module {

std::vector<std::string> ModuleFileCandidates(const std::string& programPath, const std::string& modulesDir) {
  const size_t slash = programPath.rfind('/');
  // For example, "/usr/bin/orvdiag" gives "/usr/bin", while a bare "orvdiag" has no slash and
  // gives ".".
  const std::string programDir = slash == std::string::npos ? std::string(".") : programPath.substr(0, slash);
  return {programDir + "/orvanedrive.ko", modulesDir + "/updates/dkms/orvanedrive.ko", modulesDir + "/extra/orvanedrive.ko"};
}

std::string FindModuleFile(const std::string& programPath, const std::string& modulesDir) {
  std::error_code error;
  // The error_code overload keeps an unreadable candidate from throwing; it counts as absent and
  // the search goes on.
  for (const std::string& candidate : ModuleFileCandidates(programPath, modulesDir))
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  return {};
}

std::string RunningKernel() {
  utsname name{};
  // If uname fails the release is empty, and RunningKernelModules then answers "/lib/modules/".
  return uname(&name) == 0 ? name.release : "";
}

std::string RunningKernelModules() { return "/lib/modules/" + RunningKernel(); }

bool IsLoaded(const char* name) {
  std::error_code error;
  return std::filesystem::exists(std::string("/sys/module/") + name, error);
}

std::string Load(const std::string& path, bool* loadedHere) {
  *loadedHere = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  // glibc has no wrapper for finit_module.
  const long result = syscall(SYS_finit_module, fd, "", 0);
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  close(fd);
  if (result == 0) *loadedHere = true;
  // EEXIST means the module was already in the kernel, so it counts as success, but *loadedHere
  // stays false and this run does not unload it.
  if (result == 0 || error == EEXIST) return {};
  if (error == ENOEXEC || error == EINVAL)
    return "it does not match the running kernel " + RunningKernel() +
           " (build it against that kernel's headers: scripts/build-orvanedrive.sh)";
  if (error == EPERM) return "loading modules is not permitted (root is needed, and module loading must not be locked)";
  return std::strerror(error);
}

std::string Unload(const char* name) {
  if (syscall(SYS_delete_module, name, O_NONBLOCK) == 0) return {};
  return std::strerror(errno);
}

}  // namespace kernel_module
