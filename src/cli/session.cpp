#include "cli/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/eeprom_safeguard.h"
#include "pci/card_detection.h"
#include "pci/diagnostics.h"
#include "pci/pci_system.h"
#include "platform/qemu/qemu_bench_file.h"
#include "platform/qemu/qemu_system.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"
#ifdef __linux__
#include "pci/backend_failure.h"
#include "platform/linux/orvanedrive_interface.h"
#endif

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

// Where the program keeps its state (the built-in bench's EEPROMs, so that
// what one run programs the next run reads; the EEPROM test journal):
// $ORVDIAG_STATE_DIR, else the user's state directory. Empty when none is set.
std::string StateDirectory() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (const char* state = std::getenv("ORVDIAG_STATE_DIR"); state && *state) {
    dir = state;
  } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "orvdiag";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local" / "state" / "orvdiag";
  } else {
    return {};
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw UsageError("cannot create the state directory " + dir.string() + ": " + error.message());
  return dir.string();
}

std::unique_ptr<PCI_System> OpenQemu(const QemuMachineSpec& spec) {
  auto system = std::make_unique<QemuSystem>(spec);
  // A QEMU that does not come up throws BackendFailure (exit status 3).
  if (const char* message = system->Open()) throw UsageError(std::string("cannot open the QEMU machine: ") + message);
  return system;
}

// The PC the program runs on, through the orvanedrive module.
std::unique_ptr<PCI_System> OpenHardware(const GlobalOptions& options) {
#ifdef __linux__
  auto system = std::make_unique<orvane_linux::OrvaneDriveInterface>(options.allowNon21143);
  if (const char* message = system->Open()) throw BackendFailure(message);
  return system;
#else
  (void)options;
  throw UsageError("--bench hw is not available in this build");
#endif
}

// The backend --bench names: the built-in bench, "qemu", "hw", or a bench file
// that describes either a simulated PC or a QEMU machine.
std::unique_ptr<PCI_System> OpenBackend(const GlobalOptions& options) {
  if (options.bench == "qemu") return OpenQemu(DefaultQemuMachine());
  if (options.bench == "hw") return OpenHardware(options);
  std::unique_ptr<sim::Machine> machine;
  try {
    if (options.bench.empty()) {
      machine = sim::BuiltinBench({StateDirectory()});
    } else {
      const std::string text = sim::ReadBenchFile(options.bench);
      if (std::optional<QemuMachineSpec> qemu = ParseQemuBench(text, options.bench)) return OpenQemu(*qemu);
      machine = sim::LoadBenchText(text, options.bench);
    }
  } catch (const sim::BenchError& error) {
    throw UsageError(error.what());
  }
  auto system = std::make_unique<SimSystem>(std::move(machine));
  if (const char* message = system->Open()) throw UsageError(std::string("cannot open the bench: ") + message);
  return system;
}
// How the journal names the bench: the same file from any directory.
std::string JournalBenchName(const std::string& bench) {
  if (bench.empty()) return "built-in";
  if (bench == "qemu") return bench;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(bench, error);
  return error ? bench : absolute.lexically_normal().string();
}

// The hint to put an interrupted test's board back, as a command to type.
std::string RestoreHint(const GlobalOptions& options, const EepromTestJournal::Entry& entry) {
  char where[16];
  std::snprintf(where, sizeof where, "%02x:%02x", static_cast<unsigned>(entry.bus), static_cast<unsigned>(entry.slot));
  const std::string bench = options.bench.empty() ? "" : "--bench '" + options.bench + "' ";
  return std::string("orvdiag: board ") + where + ": an EEPROM test started " + entry.started + " (process " +
         std::to_string(entry.pid) + ") did not finish, so the board may not hold its image; the image it had is in " +
         entry.backup + "; put it back with: orvdiag " + bench + "eeprom restore --board " + where + " --from '" +
         entry.backup + "'";
}
}  // namespace

Session::Session(const GlobalOptions& options) : options_(options) {
  cardDetection = DetectionFromName(options.detect);
  // Diagnostics go to standard output, so only once it is dump.dbg.
  diagnostics::Enable(false);
  if (options.debugToFile) {
    // Diagnostic output (standard output) is appended to dump.dbg; the
    // command's report keeps going where standard output went before.
    std::fflush(stdout);
    int copy = dup(STDOUT_FILENO);
    if (copy >= 0) out_ = fdopen(copy, "w");
    if (out_ == nullptr || std::freopen("dump.dbg", "a+", stdout) == nullptr)
      throw UsageError("cannot append standard output to dump.dbg");
    redirected_ = true;
    diagnostics::Enable(true);
    diagnostics::Line("orvdiag started: bench %s, detection %s%s", options.bench.empty() ? "built-in" : options.bench.c_str(),
                      options.detect.c_str(), options.allDevices ? ", all devices" : "");
  }

  system_ = OpenBackend(options);

  log_.resultsToFile = options.resultsFile;
  log_.onAppend = [this](const std::string& line) { initialLines_.push_back(line); };
  dialog_ = std::make_unique<MainDialog>(*system_, log_);
  dialog_->showAll = options.allDevices;
  dialog_->Initialise();
  log_.onAppend = nullptr;

  // Tests that write the EEPROM keep a copy and a journal entry first.
  benchName_ = JournalBenchName(options.bench);
  std::string state;
  try {
    state = StateDirectory();
  } catch (const UsageError&) {
    if (options.bench.empty()) throw;  // the built-in bench needs it for its EEPROMs
  }
  safeguard_ = std::make_unique<EepromSafeguard>(EepromSafeguard::Place{".", benchName_, state});
  safeguard_->notify = [](const std::string& text) { std::fprintf(stderr, "orvdiag: %s\n", text.c_str()); };
  EepromWriteGuard::SetCurrent(safeguard_.get());
  for (const EepromTestJournal::Entry& entry : safeguard_->Journal().Unfinished(benchName_))
    std::fprintf(stderr, "%s\n", RestoreHint(options, entry).c_str());
}

EepromTestJournal& Session::Journal() { return safeguard_->Journal(); }

Session::~Session() {
  EepromWriteGuard::SetCurrent(nullptr);
  dialog_.reset();
  system_.reset();
  if (!FlushedCompletely(out_)) NoteWriteFailure(std::string("cannot write the report: ") + std::strerror(errno));
  if (redirected_) {
    diagnostics::Enable(false);
    if (!FlushedCompletely(stdout)) NoteWriteFailure(std::string("cannot write dump.dbg: ") + std::strerror(errno));
    std::fclose(out_);
  }
  if (log_.fileWriteFailed) NoteWriteFailure("cannot write every line to results.txt");
}

const char* OutputWriteFailure() { return outputWriteFailure.empty() ? nullptr : outputWriteFailure.c_str(); }

void Session::EchoLogLines() {
  log_.onAppend = [this](const std::string& line) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  };
}
