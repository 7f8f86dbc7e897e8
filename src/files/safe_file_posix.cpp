#include "files/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "files/safe_file_temporaries.h"

namespace safe_file {

namespace {

std::string Reason() { return std::strerror(errno); }

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  static std::atomic<unsigned> counter{0};
  const std::string stem = TemporaryStem(path);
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
