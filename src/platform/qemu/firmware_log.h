#pragma once
#include <string>

// What the PC's firmware (SeaBIOS) writes to its debug port 0x402, kept in an
// anonymous file that QEMU appends to through /proc/self/fd/N. The program
// reads it to learn when the firmware has finished: until then the guest CPU
// uses ports 0xCF8/0xCFC itself, and a configuration access of the program
// could be torn by one of the firmware's.
class FirmwareLog {
 public:
  // Throws std::runtime_error when the file cannot be made.
  FirmwareLog();
  ~FirmwareLog();
  FirmwareLog(const FirmwareLog&) = delete;
  FirmwareLog& operator=(const FirmwareLog&) = delete;

  int fd() const { return fd_; }
  const char* childPath() const { return path_; }
  // True once the firmware has given up looking for something to boot and
  // halted: from then on the guest leaves the PCI configuration ports alone.
  bool FirmwareHalted() const;
  // The last line the firmware wrote (for messages).
  std::string LastLine() const;

 private:
  std::string Text() const;

  int fd_ = -1;
  char path_[32] = {};
};
