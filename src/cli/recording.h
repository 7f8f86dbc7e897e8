#pragma once
#include <string>

#include "cli/options.h"

class RunRecorder;

// The command line's side of the line's records: a command that tests or
// programs boards is one recorded run, from its start to its exit status.
namespace cli_recording {

// Sets up the recorder for this process's command (`commandPath` as CLI11
// names it, "bd-level" or "eeprom program"), unless --no-records was given or
// the command records nothing. `commandLine` is what the run records.
void Start(const GlobalOptions& options, const std::string& commandPath, const std::string& commandLine);
// The recorder of this process's run; null when nothing is recorded.
RunRecorder* Recorder();
// The run ends with the process's exit status.
void End(int exitStatus);

// The command line as one text, each word quoted as the shell needs it.
std::string CommandLine(int argc, char** argv);

}  // namespace cli_recording
