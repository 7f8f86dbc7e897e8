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

void RemoveDeadTemporaries(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(path).second) return;
  }
  const std::string prefix = TempPrefix(path);
  std::error_code error;
  for (fs::directory_iterator it(DirectoryOf(path), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* after = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &after, 10);
    if (pid <= 0 || *after != '.' || ProcessRunning(pid)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

std::string TemporaryStem(const std::string& path) {
  RemoveDeadTemporaries(path);
  return (fs::path(DirectoryOf(path)) / TempPrefix(path)).string() + std::to_string(CurrentProcessId()) + ".";
}

std::string DirectoryOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace safe_file
