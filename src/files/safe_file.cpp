#include "files/safe_file.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "files/process_liveness.h"
#include "files/safe_file_temporaries.h"

namespace safe_file {

namespace {

namespace fs = std::filesystem;

std::string TempPrefix(const std::string& path) { return "." + fs::path(path).filename().string() + ".tmp."; }

// Whether `name` is a temporary ".TARGET.tmp.PID.N" whose TARGET starts with
// `targetPrefix` (the whole target name when `whole`) and whose writer is gone.
bool DeadTemporary(const std::string& name, const std::string& targetPrefix, bool whole) {
  if (name.size() < targetPrefix.size() + 1 || name[0] != '.' || name.compare(1, targetPrefix.size(), targetPrefix) != 0)
    return false;
  const size_t tmp = name.rfind(".tmp.");
  if (tmp == std::string::npos || tmp < 1 + targetPrefix.size() || (whole && tmp != 1 + targetPrefix.size())) return false;
  char* after = nullptr;
  const long pid = std::strtol(name.c_str() + tmp + 5, &after, 10);
  if (pid <= 0 || *after != '.' || after[1] == '\0') return false;
  for (const char* c = after + 1; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return !ProcessRunning(pid);
}

void RemoveDead(const std::string& directory, const std::string& targetPrefix, bool whole) {
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (!DeadTemporary(it->path().filename().string(), targetPrefix, whole)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void RemoveDeadTemporaries(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(path).second) return;
  }
  RemoveDead(DirectoryOf(path), fs::path(path).filename().string(), true);
}

}  // namespace

std::string TemporaryStem(const std::string& path) {
  RemoveDeadTemporaries(path);
  return (fs::path(DirectoryOf(path)) / TempPrefix(path)).string() + std::to_string(CurrentProcessId()) + ".";
}

void RemoveDeadTemporariesOf(const std::string& directory, const std::string& namePrefix) {
  RemoveDead(directory.empty() ? "." : directory, namePrefix, false);
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace safe_file
