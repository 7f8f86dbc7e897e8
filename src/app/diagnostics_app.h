#pragma once
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/eeprom_safeguard.h"
#include "app/main_dialog.h"
#include "app/results_log.h"

class DefaultBusDialog;
class PCI_System;

// The program's start-up as every front end runs it: the startup parameters
// taken over, the hardware access opened and scanned, then the main dialog
// for the whole run, with diagnostic output (standard output) appended to
// "dump.dbg" meanwhile when "Debug to File" was ticked.
class DiagnosticsApp {
 public:
  static constexpr const char* kOpenFailureCaption = "Orvane Diagnostics";
  static constexpr const char* kDebugFile = "dump.dbg";

  // Opens the chosen backend and scans its buses; throws why it cannot.
  using Opener = std::function<std::unique_ptr<PCI_System>()>;

  explicit DiagnosticsApp(std::string resultsFile = "results.txt");
  ~DiagnosticsApp();
  DiagnosticsApp(const DiagnosticsApp&) = delete;
  DiagnosticsApp& operator=(const DiagnosticsApp&) = delete;

  bool allDevices = false;
  bool debugToFile = false;

  // The dialog's two boxes, however it was closed (its OK already set the
  // card detection).
  void TakeStartupParameters(const DefaultBusDialog& dialog);

  // Opens the hardware access. Null when it is open; else the text for the
  // message box titled kOpenFailureCaption, after which the program ends.
  // What was thrown is kept for a front end that tells failures apart.
  const std::string* Open(const Opener& open);
  std::exception_ptr Failure() const { return failureThrown_; }

  // With debugToFile, "dump.dbg" takes standard output and the diagnostic
  // lines are written there. A front end may start it before Open, so that
  // the scan's own lines are kept too. Null, or why dump.dbg cannot be opened.
  const char* BeginDebugOutput();
  // The main run: the debug output begun, and the main dialog created with
  // the show-all choice and initialised. Null, or why dump.dbg cannot be opened.
  const char* StartMainDialog();
  // Standard output returns to where it went before the main run. False when
  // not everything written to dump.dbg arrived.
  bool EndMainRun();

  // From now on, for the rest of the run, a test that writes patterns into a
  // board's EEPROM first keeps a copy and a journal entry (EepromSafeguard);
  // `notify` hears of a board left without its image. Answers the journal's
  // tests on this bench that never finished, for the front end to show.
  std::vector<EepromTestJournal::Entry> GuardEepromTests(EepromSafeguard::Place place,
                                                         std::function<void(const std::string&)> notify);
  // The journal of guarded tests; only after GuardEepromTests.
  EepromTestJournal& Journal() { return safeguard_->Journal(); }

  PCI_System& System() { return *system_; }
  ResultsLog& Log() { return log_; }
  MainDialog& Dialog() { return *dialog_; }
  // Where standard output went before the main run (the console): a front
  // end's own report goes there.
  FILE* Console() const { return console_; }

 private:
  std::unique_ptr<PCI_System> system_;
  ResultsLog log_;
  std::unique_ptr<MainDialog> dialog_;
  std::unique_ptr<EepromSafeguard> safeguard_;
  std::string failure_;
  std::exception_ptr failureThrown_;
  int savedStdout_ = -1;
  FILE* console_ = stdout;
};
