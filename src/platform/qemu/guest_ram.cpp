#include "platform/qemu/guest_ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

GuestRam::GuestRam(size_t bytes) : size_(bytes) {
  fd_ = memfd_create("orvdiag-guest-ram", MFD_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error(std::string("cannot make the guest RAM file: ") + std::strerror(errno));
  if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("cannot size the guest RAM file: ") + std::strerror(error));
  }
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (mapping == MAP_FAILED) {
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("cannot map the guest RAM file: ") + std::strerror(error));
  }
  base_ = static_cast<uint8_t*>(mapping);
  std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
}

GuestRam::~GuestRam() {
  if (base_ != nullptr) munmap(base_, size_);
  if (fd_ >= 0) ::close(fd_);
}
