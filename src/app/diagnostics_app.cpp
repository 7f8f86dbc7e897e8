/*
 * Runs the program's start-up. Open builds the PCI system, and StartMainDialog redirects standard
 * output into dump.dbg when asked and then creates the main dialog. EndMainRun puts standard
 * output back. GuardEepromTests installs an EepromSafeguard as the current EEPROM write guard. The
 * destructor undoes these in order: guard cleared, dialog destroyed, output restored, system
 * released last.
 */
#include "app/diagnostics_app.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/default_bus_dialog.h"
#include "pci/diagnostics.h"
#include "pci/pci_system.h"

DiagnosticsApp::DiagnosticsApp(std::string resultsFile) : log_(std::move(resultsFile)) {}

DiagnosticsApp::~DiagnosticsApp() {
  // The global guard is cleared before the safeguard it points to is destroyed.
  if (safeguard_) EepromWriteGuard::SetCurrent(nullptr);
  dialog_.reset();
  EndMainRun();
  system_.reset();
}

void DiagnosticsApp::TakeStartupParameters(const DefaultBusDialog& dialog) {
  allDevices = dialog.allDevices;
  debugToFile = dialog.debugToFile;
}

std::vector<EepromTestJournal::Entry> DiagnosticsApp::GuardEepromTests(
    EepromSafeguard::Place place, std::function<void(const std::string&)> notify) {
  // The bench is copied before `place` is moved into the safeguard.
  const std::string bench = place.bench;
  // A board that comes up afresh in every run cannot be left damaged by one:
  // a journal entry for it would only refuse its next test.
  if (system_ && !system_->BoardsKeepTheirEeproms()) place.stateDirectory.clear();
  safeguard_ = std::make_unique<EepromSafeguard>(std::move(place));
  safeguard_->notify = std::move(notify);
  EepromWriteGuard::SetCurrent(safeguard_.get());
  return safeguard_->Journal().Unfinished(bench);
}

const std::string* DiagnosticsApp::Open(const Opener& open) {
  try {
    system_ = open();
    // An opener that returns null without throwing is also a failure.
    if (system_) return nullptr;
    failure_ = "no hardware access";
  } catch (const std::exception& error) {
    failure_ = error.what();
    // The thrown exception is kept so that Failure can hand it to the front end.
    failureThrown_ = std::current_exception();
  } catch (const char* text) {
    failure_ = text;
    failureThrown_ = std::current_exception();
  }
  return &failure_;
}

const char* DiagnosticsApp::BeginDebugOutput() {
  // savedStdout_ at -1 means not yet redirected, so a second call does nothing.
  if (debugToFile && savedStdout_ < 0) {
    // Appended ("a+"), and created when missing. The console is kept so that
    // it can be given back when the main dialog ends.
    const int file = ::open(kDebugFile, O_RDWR | O_CREAT | O_APPEND, 0644);
    if (file < 0) return "cannot append standard output to dump.dbg";
    std::fflush(stdout);
    // Two copies of the console are taken: one for EndMainRun to restore, and one wrapped as
    // console_ for the front end's own report.
    savedStdout_ = dup(STDOUT_FILENO);
    const int consoleCopy = dup(STDOUT_FILENO);
    if (consoleCopy >= 0) console_ = fdopen(consoleCopy, "w");
    if (console_ == nullptr) console_ = stdout;
    // From here descriptor 1 writes into dump.dbg, and the file's own descriptor is no longer
    // needed.
    dup2(file, STDOUT_FILENO);
    ::close(file);
    diagnostics::Enable(true);
  }
  return nullptr;
}

const char* DiagnosticsApp::StartMainDialog() {
  if (const char* failure = BeginDebugOutput()) return failure;
  dialog_ = std::make_unique<MainDialog>(*system_, log_);
  dialog_->showAll = allDevices;
  dialog_->Initialise();
  return nullptr;
}

bool DiagnosticsApp::EndMainRun() {
  if (savedStdout_ < 0) return true;
  diagnostics::Enable(false);
  // Flushing before restoring makes the result tell whether every buffered byte reached dump.dbg.
  const bool complete = std::fflush(stdout) == 0 && !std::ferror(stdout);
  dup2(savedStdout_, STDOUT_FILENO);
  std::clearerr(stdout);
  ::close(savedStdout_);
  savedStdout_ = -1;
  // console_ is closed only when it was opened here.
  if (console_ != stdout) {
    std::fclose(console_);
    console_ = stdout;
  }
  return complete;
}
