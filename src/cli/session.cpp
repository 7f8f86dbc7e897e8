#include "cli/session.h"

#include <cerrno>
#include <cstring>

#include "app/eeprom_safeguard.h"
#include "app/default_bus_dialog.h"
#include "app/run_recorder.h"
#include "cli/recording.h"
#include "pci/card_detection.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"

namespace {
std::string outputWriteFailure;

void NoteWriteFailure(const std::string& what) {
  if (outputWriteFailure.empty()) outputWriteFailure = what;
}

// Flushes `file` and answers whether everything written to it arrived.
bool FlushedCompletely(FILE* file) { return std::fflush(file) == 0 && !std::ferror(file); }

int DetectionFromName(const std::string& name) {
  if (name == "auto") return kDetectAutomatic;
  if (name == "r51") return kDetectR51;
  if (name == "r83") return kDetectR83;
  if (name == "unknown") return kDetectUnknown;
  throw UsageError("--detect must be auto, r51, r83 or unknown, not \"" + name + "\"");
}

}  // namespace

Session::Session(const GlobalOptions& options) : options_(options) {
  // The options are the startup parameters, confirmed as with OK.
  DefaultBusDialog startup;
  startup.detection = DetectionFromName(options.detect);
  startup.allDevices = options.allDevices;
  startup.debugToFile = options.debugToFile;
  startup.Ok();
  app_.TakeStartupParameters(startup);

  // Diagnostics go to standard output, so only once it is dump.dbg; that
  // starts before the scan so that its lines are kept too.
  diagnostics::Enable(false);
  if (const char* failure = app_.BeginDebugOutput()) throw UsageError(failure);
  if (options.debugToFile)
    diagnostics::Line("orvdiag started: bench %s, detection %s%s", options.bench.empty() ? "built-in" : options.bench.c_str(),
                      options.detect.c_str(), options.allDevices ? ", all devices" : "");

  if (const std::string* failure = app_.Open([&] { return OpenBackend(options.bench, options.allowNon21143); })) {
    if (!app_.Failure()) throw UsageError(*failure);
    try {
      std::rethrow_exception(app_.Failure());
    } catch (const BackendChoiceError& error) {
      throw UsageError(error.what());
    }
  }

  app_.Log().resultsToFile = options.resultsFile;
  app_.Log().onAppend = [this](const std::string& line) { initialLines_.push_back(line); };
  if (const char* failure = app_.StartMainDialog()) throw UsageError(failure);
  app_.Log().onAppend = nullptr;

  // Tests that write the EEPROM keep a copy and a journal entry first.
  benchName_ = JournalBenchName(options.bench);
  const auto notify = [](const std::string& text) { std::fprintf(stderr, "orvdiag: %s\n", text.c_str()); };
  for (const EepromTestJournal::Entry& entry :
       app_.GuardEepromTests({".", benchName_, StateDirectoryIfAny()}, notify))
    notify(UnfinishedTestNote(entry, options.bench));

  // A command that tests or programs boards is recorded through the dialog.
  if (RunRecorder* recorder = cli_recording::Recorder()) {
    recorder->Attach(&app_.System(), options.bench);
    app_.Dialog().recorder = recorder;
  }
}

RunRecorder* Session::Recorder() { return cli_recording::Recorder(); }

Session::~Session() {
  if (RunRecorder* recorder = cli_recording::Recorder()) recorder->Detach();
  if (!FlushedCompletely(Out())) NoteWriteFailure(std::string("cannot write the report: ") + std::strerror(errno));
  if (!app_.EndMainRun()) NoteWriteFailure(std::string("cannot write dump.dbg: ") + std::strerror(errno));
  if (app_.Log().fileWriteFailed) NoteWriteFailure("cannot write every line to results.txt");
}

const char* OutputWriteFailure() { return outputWriteFailure.empty() ? nullptr : outputWriteFailure.c_str(); }

void Session::EchoLogLines() {
  app_.Log().onAppend = [this](const std::string& line) {
    std::fputs(line.c_str(), Out());
    std::fputc('\n', Out());
    std::fflush(Out());
  };
}
