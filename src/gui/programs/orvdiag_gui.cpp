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
#include "app/window_program_start.h"
#include "gui/command_line.h"
#include "gui/eeprom_restore_offer.h"
#include "gui/main_window.h"
#include "gui/startup_window.h"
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
  WindowProgramStart start;
  start.bench = bench;
  start.journalBench = JournalBenchName(bench);
  start.stateDirectory = StateDirectoryIfAny();
  start.open = [&bench] { return OpenBackend(bench); };
  start.askStartupParameters = [](DefaultBusDialog& startup) {
    gui::StartupWindow startupWindow(startup);
    startupWindow.exec();
  };
  start.showFailure = [](const DialogMessage& failure) {
    QMessageBox::critical(nullptr, QString::fromStdString(failure.caption), QString::fromStdString(failure.text));
  };
  start.offerRestores = [](UnfinishedEepromTests& offers) { gui::OfferEepromRestores(nullptr, offers); };
  if (!StartWindowProgram(app, start)) return 1;
  const auto note = [&app](const std::string& text) { app.Log().Append(text); };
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
