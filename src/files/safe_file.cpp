#include "files/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace safe_file {

namespace {

std::string Reason() { return std::strerror(errno); }

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.tmp." + pid + "." + counter: hidden, beside the target, and naming the
// process so that a later run can tell a dead writer's leftovers.
std::string TempPrefix(const std::string& path) { return "." + BaseOf(path) + ".tmp."; }

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes the temporaries of `path` whose writing process no longer exists;
// once per file per run, as a dead writer leaves them only once.
void RemoveDeadTemporaries(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!swept.insert(path).second) return;
  }
  const std::string dir = DirectoryOf(path);
  const std::string prefix = TempPrefix(path);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '.') continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(listing);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A synced temporary beside `path` holding `text`, created with `mode` (umask
// applies) or given `exactMode`; answers its name.
std::string WriteTemporary(const std::string& path, const std::string& text, unsigned mode,
                           std::optional<unsigned> exactMode = std::nullopt) {
  RemoveDeadTemporaries(path);
  static std::atomic<unsigned> counter{0};
  const std::string stem = DirectoryOf(path) + "/" + TempPrefix(path) + std::to_string(::getpid()) + ".";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = stem + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) throw Error(path + ": cannot create a temporary file beside it: " + Reason());
  }
  if (fd < 0) throw Error(path + ": cannot create a temporary file beside it: too many taken");
  bool ok = !exactMode || ::fchmod(fd, *exactMode) == 0;
  if (ok) ok = WriteAll(fd, text);
  if (ok) ok = ::fsync(fd) == 0;
  const std::string reason = Reason();
  if (::close(fd) != 0 && ok) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    throw Error(path + ": cannot write: " + reason);
  }
  return temp;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Replace(const std::string& path, const std::string& text, std::optional<unsigned> mode) {
  // An existing file keeps its permissions exactly (no umask on them).
  std::optional<unsigned> keep;
  struct stat existing;
  if (!mode && ::stat(path.c_str(), &existing) == 0) keep = existing.st_mode & 07777;
  const std::string temp = WriteTemporary(path, text, mode.value_or(0666), keep);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = Reason();
    ::unlink(temp.c_str());
    throw Error(path + ": cannot replace: " + reason);
  }
  SyncDirectory(DirectoryOf(path));
}

bool CreateNew(const std::string& path, const std::string& text) {
  const std::string temp = WriteTemporary(path, text, 0644);
  // link() fails on a taken name instead of replacing it, so a complete file
  // appears under the name or nothing does.
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    if (linkError == EEXIST) return false;
    throw Error(path + ": cannot create: " + std::strerror(linkError));
  }
  SyncDirectory(DirectoryOf(path));
  return true;
}

}  // namespace safe_file
