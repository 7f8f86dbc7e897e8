#pragma once
#include <functional>
#include <string>

#include "app/diagnostics_app.h"
#include "app/dialog_message.h"

class DefaultBusDialog;
class UnfinishedEepromTests;

// The window program's start, the same in every front end: the Startup
// Parameters dialog, "Debug to File", the backend, the main dialog, then the
// EEPROM tests an earlier run left unfinished, named at the top of the results
// with their boards offered to be written back. The front end only shows the
// windows it is asked for.
struct WindowProgramStart {
  // The bench as the command line named it (empty: the built-in bench), and
  // how the journal names it and where it lives.
  std::string bench;
  std::string journalBench;
  std::string stateDirectory;
  DiagnosticsApp::Opener open;
  // The Startup Parameters dialog, shown modally on `startup`.
  std::function<void(DefaultBusDialog& startup)> askStartupParameters;
  // A failure that ends the program, as a message box.
  std::function<void(const DialogMessage& failure)> showFailure;
  // The offers to write unfinished tests' boards back.
  std::function<void(UnfinishedEepromTests& offers)> offerRestores;
};

// Answers whether the main window may open; when not, the failure has been
// shown and the program ends with status 1.
bool StartWindowProgram(DiagnosticsApp& app, const WindowProgramStart& start);
