#include "files/file_access.h"

#include <windows.h>

#include <filesystem>

#include "files/windows_system.h"

// Windows: the file's type is checked by name before it is opened (there are
// no FIFOs or devices among ordinary paths); access rights come from the
// folder, so no permission bits are reported.
namespace file_access {

namespace {
namespace fs = std::filesystem;

HANDLE OpenExisting(const std::string& path, DWORD access) {
  return CreateFileW(WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

ReadStatus ReadRegularFile(const std::string& path, std::string& text, unsigned* mode) {
  text.clear();
  if (mode) *mode = 0;
  std::error_code error;
  const fs::file_status status = fs::status(WidePath(path), error);
  if (status.type() == fs::file_type::not_found) return ReadStatus::kMissing;
  if (error || status.type() != fs::file_type::regular) return ReadStatus::kError;
  HANDLE file = OpenExisting(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return ReadStatus::kError;
  char buffer[4096];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr)) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return ok ? ReadStatus::kOk : ReadStatus::kError;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(WidePath(path), error);
}

std::optional<std::string> FollowLink(const std::string& path) {
  std::error_code error;
  if (!fs::is_symlink(WidePath(path), error)) return path;
  const fs::path target = fs::canonical(WidePath(path), error);
  if (error) return std::nullopt;
  return target.string();
}

bool MayWrite(const std::string& path) {
  HANDLE file = OpenExisting(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace file_access
