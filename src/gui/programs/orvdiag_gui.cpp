// orvdiag-gui: the operators' window program of Orvane PCI Diagnostics.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/run_recorder.h"
#include "app/unfinished_eeprom_tests.h"
#include "gui/eeprom_restore_offer.h"
#include "gui/main_window.h"
#include "gui/startup_window.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"
#include "records/stored_run_sink.h"

namespace {
constexpr const char* kUsage =
    "usage: orvdiag-gui [--bench FILE | --bench qemu | --bench hw]\n"
    "  --bench FILE  the bench file to run on (default: the built-in simulated bench)\n"
    "  --bench qemu  QEMU's emulated 21143\n"
    "  --bench hw    this PC's adapters, through the orvanedrive module\n"
    "  --station S   the test station the line's records name (default: the host name)\n"
    "  --operator O  the operator the line's records name (default: the login name)\n"
    "  --no-records  record nothing in the line's records\n";
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("PCI Diagnostics");
  std::string bench;
  RunRecorder::Identity identity{run_recording::HostName(), run_recording::LoginName(),
                                 run_recording::ProgramVersion(), {}, {}};
  bool record = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bench") == 0 && i + 1 < argc) {
      bench = argv[++i];
    } else if (std::strcmp(argv[i], "--station") == 0 && i + 1 < argc) {
      identity.station = argv[++i];
    } else if (std::strcmp(argv[i], "--operator") == 0 && i + 1 < argc) {
      identity.operatorName = argv[++i];
    } else if (std::strcmp(argv[i], "--no-records") == 0) {
      record = false;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "orvdiag-gui: unknown option \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }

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
