/*
 * Builds the default QEMU machine, picks the QEMU program, and turns a QemuMachineSpec into QEMU's
 * argument list, with one -device (and an optional -netdev) per tulip in spec order.
 */
#include "platform/qemu/qemu_machine.h"

#include <cstdio>
#include <cstdlib>

QemuMachineSpec DefaultQemuMachine() {
  QemuMachineSpec spec;
  spec.description = "QEMU PC with one emulated 21143";
  QemuTulipSpec tulip;
  tulip.device = 2;
  tulip.mac = kDefaultQemuMac;
  spec.tulips.push_back(tulip);
  return spec;
}

// The spec's binary wins, then a non-empty $ORVDIAG_QEMU, then the plain name to be looked up on
// PATH.
std::string QemuBinary(const QemuMachineSpec& spec) {
  if (!spec.binary.empty()) return spec.binary;
  if (const char* fromEnvironment = std::getenv("ORVDIAG_QEMU"); fromEnvironment && *fromEnvironment)
    return fromEnvironment;
  return "qemu-system-x86_64";
}

std::vector<std::string> QemuCommandLine(const QemuMachineSpec& spec, const std::string& ramPath,
                                         const std::string& qtestName, const std::string& firmwareLogPath) {
  // A ramMiB of 64 gives "64M". The same string sizes both the backend and -m, so the two agree.
  const std::string ram = std::to_string(spec.ramMiB) + "M";
  std::vector<std::string> args = {
      QemuBinary(spec),
      "-no-user-config",
      "-machine", "pc,memory-backend=orvram",
      "-object", "memory-backend-file,id=orvram,size=" + ram + ",mem-path=" + ramPath + ",share=on",
      "-m", ram,
      "-accel", "tcg",
      "-qtest", "unix:" + qtestName + ",server=on,wait=off,abstract=on",
      "-qtest-log", "/dev/null",
      "-display", "none",
      "-nodefaults",
      // With nothing to boot the firmware would reset the machine after a
      // minute, and with it the adapters; -1 makes it halt instead.
      "-boot", "reboot-timeout=-1",
      // SeaBIOS reports on port 0x402; its last line tells that it is done.
      "-chardev", "file,id=orvfw,path=" + firmwareLogPath,
      "-device", "isa-debugcon,iobase=0x402,chardev=orvfw",
  };
  int index = 0;
  for (const QemuTulipSpec& tulip : spec.tulips) {
    char address[8];
    // The slot becomes a two-digit hex address with function 0: device 10 gives "0a.0". The mask
    // keeps it within five bits.
    std::snprintf(address, sizeof address, "%02x.0", tulip.device & 0x1F);
    std::string device = "tulip,addr=" + std::string(address) + ",mac=" + tulip.mac;
    if (!tulip.udpLocal.empty()) {
      // The netdev id counts every tulip, linked or not, so the ids are unique but may skip
      // numbers.
      const std::string netdev = "orvnet" + std::to_string(index);
      device += ",netdev=" + netdev;
      args.push_back("-netdev");
      args.push_back("socket,id=" + netdev + ",udp=" + tulip.udpRemote + ",localaddr=" + tulip.udpLocal);
    }
    args.push_back("-device");
    args.push_back(device);
    ++index;
  }
  return args;
}
