#include "wingui/window_program.h"

#include <vector>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/unfinished_eeprom_tests.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"
#include "wingui/main_window.h"
#include "wingui/message_box.h"
#include "wingui/startup_dialog.h"

namespace wingui {

namespace {
// The main window's own loop: dialog keys (Tab, Enter, Escape) go to it.
void RunMessageLoop(MainWindow& window) {
  MSG message;
  while (!window.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
}  // namespace

int RunWindowProgram(const std::string& bench) {
  DiagnosticsApp app;
  DefaultBusDialog startup;
  RunStartupDialog(nullptr, startup);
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
    ShowMessage(nullptr, {failure, DiagnosticsApp::kOpenFailureCaption});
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
    offers.Offer([](const DialogMessage& question) { return AskQuestion(nullptr, question); });
  }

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
