#pragma once
#include <string>

namespace wingui {

// The window program's run once its options are read: Startup Parameters
// first, then the backend `bench` names opened and scanned (a failure is
// shown in a message box titled "Orvane Diagnostics" and the run ends), the
// EEPROM tests an earlier run left unfinished offered for restoring, and the
// main window until it closes. Answers the exit status.
int RunWindowProgram(const std::string& bench);

}  // namespace wingui
