#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/qemu/child_file.h"

// The guest's RAM as an anonymous shared file: QEMU maps it as the machine's
// memory backend and the program maps the same pages, so guest physical
// address A below the PCI hole is byte A of the mapping.
class GuestRam {
 public:
  // Throws std::runtime_error when the file cannot be made or mapped.
  explicit GuestRam(size_t bytes);
  ~GuestRam();
  GuestRam(const GuestRam&) = delete;
  GuestRam& operator=(const GuestRam&) = delete;

  int fd() const { return file_.fd(); }
  size_t size() const { return size_; }
  uint8_t* at(uint64_t physical) const { return base_ + physical; }
  const char* childPath() const { return file_.childPath(); }

 private:
  ChildFile file_{"orvdiag-guest-ram"};
  size_t size_ = 0;
  uint8_t* base_ = nullptr;
};
