// orvdiag-gui: the operators' window program of Orvane PCI Diagnostics.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/run_recorder.h"
#include "app/unfinished_eeprom_tests.h"
#include "gui/command_line.h"
#include "gui/eeprom_restore_offer.h"
#include "gui/main_window.h"
#include "gui/startup_window.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"
#include "records/stored_run_sink.h"

int main(int argc, char** argv) {
  namespace cl = gui_command_line;
  // Help and the manual page need no window system: answered before Qt
  // starts, unless Qt's own options are among the arguments.
  if (cl::AsksForText(argc, argv)) {
    const cl::Request request = cl::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (request.kind == cl::Request::kHelp || request.kind == cl::Request::kManual) return cl::PrintText(request);
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName("PCI Diagnostics");
  // QApplication has taken its own options out of argv.
  const cl::Request request = cl::Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (request.kind == cl::Request::kHelp || request.kind == cl::Request::kManual) return cl::PrintText(request);
  if (request.kind == cl::Request::kError) {
    std::fprintf(stderr, "orvdiag-gui: %s\n%s", request.error.c_str(), cl::Usage().c_str());
    return 2;
  }
  const std::string bench = request.bench;
  RunRecorder::Identity identity{run_recording::HostName(), run_recording::LoginName(),
                                 run_recording::ProgramVersion(), {}, {}};
  if (!request.station.empty()) identity.station = request.station;
  if (!request.operatorName.empty()) identity.operatorName = request.operatorName;
  const bool record = !request.noRecords;

  DiagnosticsApp app;
  DefaultBusDialog startup;
  gui::StartupWindow startupWindow(startup);
  startupWindow.exec();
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
    QMessageBox::critical(nullptr, DiagnosticsApp::kOpenFailureCaption, QString::fromStdString(failure));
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
    gui::OfferEepromRestores(nullptr, offers);
  }
  // Every command that tests or programs boards is a run in the line's
  // records; a failure to record is said once in the results.
  RunRecorder recorder(identity, [] { return records::StationRunSink("", StateDirectoryIfAny()); });
  if (record) {
    recorder.warn = note;
    recorder.Attach(&app.System(), bench);
    app.Dialog().recorder = &recorder;
  }
  gui::MainWindow window(app.Dialog());
  window.exec();
  app.Dialog().recorder = nullptr;
  recorder.Detach();
  app.EndMainRun();
  return 0;
}
