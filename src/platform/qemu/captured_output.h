#pragma once
#include <string>

// An anonymous file that a QEMU child writes into (its standard output and
// error, or a character device) and the program reads back for messages. It
// has no name on disk, so nothing is left behind however the program ends.
class CapturedOutput {
 public:
  // Throws std::runtime_error when the file cannot be made.
  explicit CapturedOutput(const char* name);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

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
