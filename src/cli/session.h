#pragma once
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/diagnostics_app.h"
#include "app/main_dialog.h"
#include "app/results_log.h"
#include "cli/options.h"

class PCI_System;
class RunRecorder;

// Why a session's output (its report, the results file or dump.dbg) could not
// be written in full; null while nothing was lost. The program must not end
// with a pass then.
const char* OutputWriteFailure();

// A usage or bench problem: one line on standard error, exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One run of the program as the command line sees it: the program's start-up
// with the options as its startup parameters, the main dialog initialised,
// and the results log routed to the command's output.
class Session {
 public:
  explicit Session(const GlobalOptions& options);
  ~Session();

  PCI_System& System() { return app_.System(); }
  MainDialog& Dialog() { return app_.Dialog(); }
  ResultsLog& Log() { return app_.Log(); }

  // Lines the dialog wrote while it initialised (the detection summary).
  const std::vector<std::string>& InitialLines() const { return initialLines_; }

  // Where the command's own report goes (standard output as it was before
  // "debug to file" redirected it).
  FILE* Out() const { return app_.Console(); }

  // From now on every appended log line is printed to Out() as it is written.
  void EchoLogLines();

  const GlobalOptions& Options() const { return options_; }

  // The record of EEPROM tests cut short, and how it names this bench.
  EepromTestJournal& Journal() { return app_.Journal(); }
  const std::string& BenchName() const { return benchName_; }

  // The recorder of the line's records when this command is recorded, else null.
  RunRecorder* Recorder();

 private:
  GlobalOptions options_;
  DiagnosticsApp app_;
  std::vector<std::string> initialLines_;
  std::string benchName_;
};
