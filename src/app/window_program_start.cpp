#include "app/window_program_start.h"

#include <utility>
#include <vector>

#include "app/default_bus_dialog.h"
#include "app/eeprom_safeguard.h"
#include "app/unfinished_eeprom_tests.h"
#include "pci/diagnostics.h"

bool StartWindowProgram(DiagnosticsApp& app, const WindowProgramStart& start) {
  DefaultBusDialog startup;
  start.askStartupParameters(startup);
  app.TakeStartupParameters(startup);

  // Diagnostic lines only go to dump.dbg, begun before the scan so that its
  // lines are kept too.
  diagnostics::Enable(false);
  std::string failure;
  if (const char* debug = app.BeginDebugOutput()) failure = debug;
  if (failure.empty())
    if (const std::string* open = app.Open(start.open)) failure = *open;
  if (failure.empty())
    if (const char* started = app.StartMainDialog()) failure = started;
  if (!failure.empty()) {
    start.showFailure({failure, DiagnosticsApp::kOpenFailureCaption});
    return false;
  }
  // Tests that write the EEPROM keep a copy and a journal entry first; a test
  // an earlier run left unfinished is named at the top of the results, and
  // its board's image is offered to be written back.
  const auto note = [&app](const std::string& text) { app.Log().Append(text); };
  std::vector<EepromTestJournal::Entry> unfinished =
      app.GuardEepromTests({".", start.journalBench, start.stateDirectory}, note);
  for (const EepromTestJournal::Entry& entry : unfinished) note(UnfinishedTestNote(entry, start.bench));
  if (!unfinished.empty()) {
    UnfinishedEepromTests offers(app.Dialog(), app.Journal(), start.journalBench, std::move(unfinished));
    start.offerRestores(offers);
  }
  return true;
}
