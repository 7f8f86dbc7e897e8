// orvdiag-gui.exe: the operators' window program of Orvane PCI Diagnostics on
// Windows, every window a resource dialog over the application layer.
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/unfinished_eeprom_tests.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"
#include "sim/udp_socket.h"
#include "wingui/main_window.h"
#include "wingui/message_box.h"
#include "wingui/pictures.h"
#include "wingui/startup_dialog.h"

namespace {

constexpr const char* kApplicationTitle = "PCI Diagnostics";
constexpr const char* kUsage =
    "usage: orvdiag-gui [--bench FILE | --bench hw]\n"
    "  --bench FILE  the bench file to run on (default: the built-in simulated bench)\n"
    "  --bench hw    this PC's adapters, through OrvaneDrive (OrvaneDrive.sys beside the program)";

// The main window's own loop: dialog keys (Tab, Enter, Escape) go to it.
void RunMessageLoop(wingui::MainWindow& window) {
  MSG message;
  while (!window.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  std::string bench;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      bench = argv[++i];
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 2 < argc) {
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

  DiagnosticsApp app;
  DefaultBusDialog startup;
  wingui::RunStartupDialog(nullptr, startup);
  app.TakeStartupParameters(startup);

  // Diagnostic lines only go to dump.dbg, begun before the scan so that its
  // lines are kept too.
  diagnostics::Enable(false);
  std::string failure;
  if (const char* debug = app.BeginDebugOutput()) failure = debug;
  if (failure.empty())
    if (const std::string* open = app.Open([&] { return OpenBackend(bench); })) failure = *open;
  if (failure.empty())
    if (const char* start = app.StartMainDialog()) failure = start;
  if (!failure.empty()) {
    wingui::ShowMessage(nullptr, {failure, DiagnosticsApp::kOpenFailureCaption});
    return 1;
  }
  // Tests that write the EEPROM keep a copy and a journal entry first; a test
  // an earlier run left unfinished is named at the top of the results, and
  // its board's image is offered to be written back.
  const auto note = [&app](const std::string& text) { app.Log().Append(text); };
  const std::string journalBench = JournalBenchName(bench);
  std::vector<EepromTestJournal::Entry> unfinished =
      app.GuardEepromTests({".", journalBench, StateDirectoryIfAny()}, note);
  for (const EepromTestJournal::Entry& entry : unfinished) note(UnfinishedTestNote(entry, bench));
  if (!unfinished.empty()) {
    UnfinishedEepromTests offers(app.Dialog(), app.Journal(), journalBench, std::move(unfinished));
    offers.Offer([](const DialogMessage& question) { return wingui::AskQuestion(nullptr, question); });
  }

  wingui::MainWindow window(app.Dialog());
  if (window.Create() == nullptr) {
    wingui::ShowMessage(nullptr, {"The main window cannot be created.", kApplicationTitle});
    return 1;
  }
  RunMessageLoop(window);
  app.EndMainRun();
  return 0;
}
