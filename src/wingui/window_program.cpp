/*
 * Starts the window program and runs its main window. RunWindowProgram fills a WindowProgramStart
 * with the bench, its journal name, the state directory, and callbacks that open the backend and
 * show the startup, failure and restore dialogs with no owner. It hands this to
 * StartWindowProgram, then creates the main window over the app's dialog and pumps messages until
 * the window closes, ending with EndMainRun.
 */
#include "wingui/window_program.h"

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/unfinished_eeprom_tests.h"
#include "app/window_program_start.h"
#include "platform/backend_choice.h"
#include "wingui/main_window.h"
#include "wingui/message_box.h"
#include "wingui/startup_dialog.h"

namespace wingui {

namespace {
// The main window's own loop: dialog keys (Tab, Enter, Escape) go to it.
void RunMessageLoop(MainWindow& window) {
  MSG message;
  // The loop also ends when GetMessageW answers 0 for WM_QUIT or -1 for an error.
  while (!window.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A message that IsDialogMessageW handles is neither translated nor dispatched again.
    if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
}  // namespace

int RunWindowProgram(const std::string& bench) {
  DiagnosticsApp app;
  WindowProgramStart start;
  start.bench = bench;
  start.journalBench = JournalBenchName(bench);
  start.stateDirectory = StateDirectoryIfAny();
  start.open = [&bench] { return OpenBackend(bench); };
  start.askStartupParameters = [](DefaultBusDialog& startup) { RunStartupDialog(nullptr, startup); };
  start.showFailure = [](const DialogMessage& failure) { ShowMessage(nullptr, failure); };
  start.offerRestores = [](UnfinishedEepromTests& offers) {
    offers.Offer([](const DialogMessage& question) { return AskQuestion(nullptr, question); });
  };
  if (!StartWindowProgram(app, start)) return 1;

  MainWindow window(app.Dialog());
  if (window.Create() == nullptr) {
    ShowMessage(nullptr, {"The main window cannot be created.", "PCI Diagnostics"});
    return 1;
  }
  RunMessageLoop(window);
  app.EndMainRun();
  return 0;
}

}  // namespace wingui
