#pragma once
#include <string>

#include "platform/qemu/child_file.h"

// What the PC's firmware (SeaBIOS) writes to its debug port 0x402, kept in a
// file that QEMU appends to. The program reads it to learn when the firmware
// has finished: until then the guest CPU uses ports 0xCF8/0xCFC itself, and a
// configuration access of the program could be torn by one of the firmware's.
class FirmwareLog {
 public:
  FirmwareLog() : file_("orvdiag-firmware-log") {}

  int fd() const { return file_.fd(); }
  const char* childPath() const { return file_.childPath(); }
  // True once the firmware has given up looking for something to boot and
  // halted: from then on the guest leaves the PCI configuration ports alone.
  bool FirmwareHalted() const;
  // The last line the firmware wrote (for messages).
  std::string LastLine() const { return file_.LastLine(); }

 private:
  ChildFile file_;
};
