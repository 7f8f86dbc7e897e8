#pragma once
#include <cstdint>
#include <string>

// An exclusive advisory lock held for the object's lifetime, on a lock file of
// its own (a file replaced by rename cannot carry a lock on itself). Processes
// that take the same lock run one after another; the lock goes with the
// process, so a killed holder never leaves it taken.
class FileLock {
 public:
  // Blocks until the lock on `lockPath` (created when missing) is held.
  // Throws safe_file::Error when the lock file cannot be opened or locked.
  explicit FileLock(const std::string& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  intptr_t handle_ = -1;  // the system's descriptor or handle of the lock file
};
