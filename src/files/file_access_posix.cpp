#include "files/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace file_access {

namespace {
// Non-blocking, so that a FIFO put in the file's place is never waited on.
int OpenNonBlocking(const std::string& path, int access) { return ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK); }
}  // namespace

ReadStatus ReadRegularFile(const std::string& path, std::string& text, unsigned* mode) {
  text.clear();
  const int fd = OpenNonBlocking(path, O_RDONLY);
  if (fd < 0) return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kError;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadStatus::kError;
  }
  if (mode) *mode = st.st_mode & 07777;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadStatus::kError;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadStatus::kOk;
}

bool IsRegularFile(const std::string& path) {
  const int fd = OpenNonBlocking(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

std::optional<std::string> FollowLink(const std::string& path) {
  struct stat linkInfo;
  if (::lstat(path.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

bool MayWrite(const std::string& path) {
  const int fd = OpenNonBlocking(path, O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace file_access
