// `orvdiag vfio bind|unbind --board B`: the root steps of the VFIO path,
// done once so that the program can then run as an ordinary user.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/commands.h"
#include "cli/session.h"
#include "pci/board_name.h"
#include "pci/write_refusal.h"
#ifdef __linux__
#include "platform/vfio/sysfs_pci.h"
#include "platform/vfio/vfio_binding.h"
#endif

namespace {

struct VfioOptions {
  std::string board;
  std::string user;
  std::string group;
};

#ifdef __linux__
unsigned SysfsId(const std::string& address, const char* name) {
  std::ifstream in("/sys/bus/pci/devices/" + address + "/" + name);
  std::string text;
  return in >> text ? static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16)) : 0xFFFF;
}

int RunVfio(const GlobalOptions& options, const VfioOptions& opts, bool bind) {
  int bus = 0;
  int slot = 0;
  if (!ParseBoardName(opts.board, &bus, &slot))
    throw UsageError("--board takes BUS:SLOT (bus 0 to 255, slot 0 to 31), not \"" + opts.board + "\"");
  const std::string address = sysfs_pci::Address(bus, slot);
  const std::string board = HardwareBoardName(bus, slot);
  const unsigned vendor = SysfsId(address, "vendor");
  const unsigned device = SysfsId(address, "device");
  if (vendor == 0xFFFF) throw UsageError(board + " is not in this PC (see orvdiag --bench vfio list)");
  // Taking a disk or display controller from its driver can take the PC down.
  if (bind && !options.allowNon21143 && (vendor != 0x1011 || device != 0x0019)) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, device);
    throw UsageError(board + " is " + ids + ", not a DEC 21143 (1011:0019); orvdiag binds only 21143s (--allow-non-21143 overrides)");
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "orvdiag: vfio %s must run as root: it rebinds the board through /sys/bus/pci\n",
                 bind ? "bind" : "unbind");
    return kExitBackend;
  }
  try {
    const auto lines = bind ? vfio_binding::Bind("/sys", "/dev", address, board, opts.user, opts.group)
                            : vfio_binding::Unbind("/sys", "/dev", address, board);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  } catch (const vfio_binding::Error& error) {
    std::fprintf(stderr, "orvdiag: %s\n", error.what());
    return kExitBackend;
  }
  return kExitOk;
}
#else
int RunVfio(const GlobalOptions&, const VfioOptions&, bool) {
  throw UsageError("orvdiag vfio is for Linux's vfio-pci; this program runs on another system");
}
#endif

}  // namespace

void AddVfioCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto* vfio = app.add_subcommand("vfio", "Hand a board to the kernel's vfio-pci for --bench vfio, or give it back (as root)");
  vfio->require_subcommand(1);
  auto opts = std::make_shared<VfioOptions>();
  auto* bind = vfio->add_subcommand(
      "bind", "Bind the board to vfio-pci and hand its /dev/vfio/N to a user or group; refuses a board whose network interface is up");
  bind->add_option("--board", opts->board, "The board, BUS:SLOT as orvdiag list shows it")->required();
  bind->add_option("--user", opts->user, "The user who gets /dev/vfio/N");
  bind->add_option("--group", opts->group, "The group that gets read and write access to /dev/vfio/N");
  bind->callback([&options, &run, opts] { run = [&options, opts] { return RunVfio(options, *opts, true); }; });
  auto* unbind = vfio->add_subcommand("unbind", "Give the board back from vfio-pci to its own driver");
  unbind->add_option("--board", opts->board, "The board, BUS:SLOT as orvdiag list shows it")->required();
  unbind->callback([&options, &run, opts] { run = [&options, opts] { return RunVfio(options, *opts, false); }; });
}
