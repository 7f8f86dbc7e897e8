/*
 * Wraps a memfd that is shared with a child through an inherited descriptor, and reads back the
 * tail of what was written to it.
 */
#include "platform/qemu/child_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {
constexpr off_t kMaxRead = 1 << 20;
}  // namespace

ChildFile::ChildFile(const char* name) {
  fd_ = memfd_create(name, MFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("cannot make the file ") + name + ": " + std::strerror(errno));
  // In the child, /proc/self names the child, so this path opens the descriptor it inherited under
  // the same number.
  std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
}

ChildFile::~ChildFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ChildFile::Text() const {
  const off_t size = lseek(fd_, 0, SEEK_END);
  if (size <= 0) return {};
  // Keeps only the last kMaxRead bytes: a 3 MiB file is read from offset 2 MiB.
  const off_t start = size > kMaxRead ? size - kMaxRead : 0;
  std::string text(static_cast<size_t>(size - start), '\0');
  const ssize_t n = pread(fd_, text.data(), text.size(), start);
  // A failed or empty read yields an empty string.
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

std::string ChildFile::LastLine() const {
  std::string text = Text();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const size_t newline = text.find_last_of('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}
