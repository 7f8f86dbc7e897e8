#pragma once
#include <string>

// An anonymous file shared with the QEMU child: the program makes it, the
// child inherits the descriptor and opens the same file by childPath() (as
// its guest RAM, its standard output and error, or a character device), and
// the program reads back what the child wrote. It has no name on disk, so
// nothing is left behind however the program ends.
class ChildFile {
 public:
  // Throws std::runtime_error when the file cannot be made.
  explicit ChildFile(const char* name);
  ~ChildFile();
  ChildFile(const ChildFile&) = delete;
  ChildFile& operator=(const ChildFile&) = delete;

  int fd() const { return fd_; }
  // The path under which a child that inherited fd() opens the same file.
  const char* childPath() const { return path_; }
  // The last megabyte written.
  std::string Text() const;
  // The last non-empty line written, if any.
  std::string LastLine() const;

 private:
  int fd_ = -1;
  char path_[32] = {};
};
