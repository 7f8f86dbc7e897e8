/*
 * Sizes a memfd to the guest RAM and maps it shared, so the program sees the same pages QEMU uses
 * as guest memory.
 */
#include "platform/qemu/guest_ram.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

GuestRam::GuestRam(size_t bytes) : size_(bytes) {
  // The file starts empty; both this mapping and QEMU need it this long.
  if (ftruncate(file_.fd(), static_cast<off_t>(bytes)) != 0)
    throw std::runtime_error(std::string("cannot size the guest RAM file: ") + std::strerror(errno));
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file_.fd(), 0);
  if (mapping == MAP_FAILED)
    throw std::runtime_error(std::string("cannot map the guest RAM file: ") + std::strerror(errno));
  base_ = static_cast<uint8_t*>(mapping);
}

GuestRam::~GuestRam() {
  if (base_ != nullptr) munmap(base_, size_);
}
