#include "platform/windows/driver_image_path.h"

#include <vector>

#include "platform/windows/windows_api.h"

namespace {
// Windows paths are at most 32,767 characters; the buffer grows to that.
constexpr DWORD kLongestPath = 32768;

bool ProgramPath(std::string& path) {
  for (DWORD size = 256; size <= kLongestPath; size *= 2) {
    std::vector<char> buffer(size);
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return false;
    if (length < size) {  // answered in full (a cut path answers the whole buffer)
      path.assign(buffer.data(), length);
      return true;
    }
  }
  return false;
}

bool CurrentDirectory(std::string& directory) {
  DWORD size = 230;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<char> buffer(size);
    const DWORD length = GetCurrentDirectoryA(size, buffer.data());
    if (length == 0) return false;
    if (length < size) {
      directory.assign(buffer.data(), length);
      return true;
    }
    size = length;  // too small: the answer is the size needed
  }
  return false;
}
}  // namespace

bool DriverImagePath(std::string& path) {
  std::string program;
  if (!ProgramPath(program)) return false;
  const size_t cut = program.find_last_of("\\:");
  if (cut != std::string::npos) {
    path = program.substr(0, cut + 1);
  } else {
    // No directory in the program's path: the driver is in the current one.
    if (!CurrentDirectory(path)) path.clear();
    if (!path.empty() && path.back() != ':' && path.back() != '\\') path += '\\';
  }
  path += "OrvaneDrive.sys";
  return true;
}
