#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/qemu/qemu_machine.h"

// A bench file whose top level is a [qemu] table describes a QEMU machine
// rather than a simulated PC (see docs/bench-files.md):
//
//   [qemu]
//   description = "..."              # optional
//   ram_mib = 64                     # optional, 16 to 2048
//   dma_base = 0x00200000            # optional, page-aligned, inside the RAM, from 1 MiB up
//   start_seconds = 30               # optional, bound on start-up, 1 to 600
//   binary = "qemu-system-x86_64"    # optional
//
//   [[qemu.tulip]]
//   mac = "02:00:00:00:00:0a"        # required, unicast
//   device = 2                       # optional: 2, 3 ... in file order
//   udp_local = "127.0.0.1:47001"    # optional, with udp_remote: the NIC's UDP link
//   udp_remote = "127.0.0.1:47002"
//
// Returns nullopt for any other text (a simulated bench; a TOML syntax error
// is left to that loader to report). Throws sim::BenchError "file:line:
// problem" for a [qemu] table with a mistake.
std::optional<QemuMachineSpec> ParseQemuBench(std::string_view text, const std::string& name);
