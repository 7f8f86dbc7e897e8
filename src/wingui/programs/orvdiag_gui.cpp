// orvdiag-gui.exe: the operators' window program of Orvane PCI Diagnostics on
// Windows, every window a resource dialog over the application layer.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>

#include "sim/udp_socket.h"
#include "wingui/message_box.h"
#include "wingui/pictures.h"
#include "wingui/window_program.h"

namespace {

// Title of every message box that main raises itself.
constexpr const char* kApplicationTitle = "PCI Diagnostics";
constexpr const char* kUsage =
    "usage: orvdiag-gui [--bench FILE | --bench hw]\n"
    "  --bench FILE  the bench file to run on (default: the built-in simulated bench)\n"
    "  --bench hw    this PC's adapters, through OrvaneDrive (OrvaneDrive.sys beside the program)";

}  // namespace

// Options are read left to right; the exit status is 0 after help, 2 for an option not understood,
// 1 when sockets cannot start, and otherwise whatever the run or the picture rendering answers.
int main(int argc, char** argv) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  std::string bench;
  for (int i = 1; i < argc; ++i) {
    // A "--bench" with no value after it fails this test and ends up as an unknown option; when
    // several are given, the last one wins.
    if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      bench = argv[++i];
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 2 < argc) {
      // Hands the two following arguments to RenderPicture and exits with its answer, before
      // sockets are started or any window runs.
      return wingui::RenderPicture(argv[i + 1], argv[i + 2]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      wingui::ShowMessage(nullptr, {kUsage, kApplicationTitle});
      return 0;
    } else {
      wingui::ShowMessage(nullptr, {std::string("unknown option \"") + argv[i] + "\"\n\n" + kUsage, kApplicationTitle});
      return 2;
    }
  }
  if (!sim::UdpSocket::StartSockets()) {
    wingui::ShowMessage(nullptr, {"Windows sockets initialization failed.", kApplicationTitle});
    return 1;
  }

  // An empty bench here means no --bench was given.
  return wingui::RunWindowProgram(bench);
}
