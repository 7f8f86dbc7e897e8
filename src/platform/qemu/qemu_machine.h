#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One emulated 21143 ("-device tulip") of a QEMU machine.
struct QemuTulipSpec {
  int device = 2;         // its slot on bus 0
  std::string mac;        // "xx:xx:xx:xx:xx:xx"
  std::string udpLocal;   // "HOST:PORT" it receives on; empty: no network link
  std::string udpRemote;  // "HOST:PORT" it sends to
};

// A QEMU PC that the program runs on instead of a simulated bench.
struct QemuMachineSpec {
  std::string description;
  std::string binary;             // empty: $ORVDIAG_QEMU, else qemu-system-x86_64 on PATH
  uint32_t ramMiB = 64;           // guest RAM, all of it below the PCI hole
  uint32_t dmaBase = 0x00200000;  // the program's 64 KiB DMA block in guest RAM
  std::vector<QemuTulipSpec> tulips;
  int startSeconds = 30;          // bound on QEMU's start and the firmware's BAR set-up
};

// The MAC address of the tulip of `--bench qemu`.
inline constexpr const char* kDefaultQemuMac = "02:00:00:00:00:83";

// `--bench qemu`: one tulip at 00:02 with kDefaultQemuMac and no network link.
QemuMachineSpec DefaultQemuMachine();

// The QEMU program to run for the machine.
std::string QemuBinary(const QemuMachineSpec& spec);

// QEMU's command line: machine "pc" under TCG, no display and no default
// devices, guest RAM from `ramPath` shared with the program, the qtest socket
// in the abstract namespace under `qtestName`, the firmware's debug port
// written to `firmwareLogPath`, the firmware told never to reboot, and one
// tulip per QemuTulipSpec with its UDP netdev if it has one.
std::vector<std::string> QemuCommandLine(const QemuMachineSpec& spec, const std::string& ramPath,
                                         const std::string& qtestName, const std::string& firmwareLogPath);
