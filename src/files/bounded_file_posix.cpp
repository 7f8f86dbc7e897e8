#include "files/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// Closes the descriptor however the read ends.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};
}  // namespace

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t maxBytes) {
  // Non-blocking, so that opening a FIFO with no writer does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw BoundedFileError(std::string("cannot open the file: ") + std::strerror(errno));
  }
  const Descriptor descriptor{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw BoundedFileError(std::string("cannot read the file: ") + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw BoundedFileError("is a directory, not a file");
  if (!S_ISREG(info.st_mode)) throw BoundedFileError("is not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > maxBytes)
    throw BoundedFileError("is larger than " + std::to_string(maxBytes) + " bytes");

  // Read one byte beyond the limit to notice a file that grew meanwhile.
  std::string text(maxBytes + 1, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(fd, &text[length], text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw BoundedFileError(std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) break;
    length += static_cast<size_t>(got);
  }
  if (length > maxBytes) throw BoundedFileError("is larger than " + std::to_string(maxBytes) + " bytes");
  text.resize(length);
  return text;
}
