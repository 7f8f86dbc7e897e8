#pragma once
#include <cstddef>
#include <cstdint>

// The guest's RAM as an anonymous shared-memory file: QEMU maps it as the
// machine's memory backend (through /proc/self/fd/N) and the program maps
// the same pages, so guest physical address A below the PCI hole is byte A of
// the mapping. The file has no name on disk, so nothing is left behind
// however the program ends.
class GuestRam {
 public:
  // Throws std::runtime_error when the file cannot be made or mapped.
  explicit GuestRam(size_t bytes);
  ~GuestRam();
  GuestRam(const GuestRam&) = delete;
  GuestRam& operator=(const GuestRam&) = delete;

  int fd() const { return fd_; }
  size_t size() const { return size_; }
  uint8_t* at(uint64_t physical) const { return base_ + physical; }
  // The path under which a child process that inherited fd() opens the file.
  const char* childPath() const { return path_; }

 private:
  int fd_ = -1;
  size_t size_ = 0;
  uint8_t* base_ = nullptr;
  char path_[32] = {};
};
