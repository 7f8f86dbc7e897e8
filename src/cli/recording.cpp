/*
 * Holds at most one RunRecorder for the process. Start creates it only for the listed
 * board-testing and programming commands, unless --no-records was given. Recorder hands it to the
 * rest of the program, and End closes the run with the exit status and drops it, so End without
 * Start does nothing. CommandLine builds the command text the run records, with the password taken
 * out of a --db server locator in either option spelling.
 */
#include "cli/recording.h"

#include <cstdio>
#include <memory>
#include <set>

#include "app/run_recorder.h"
#include "app/shell_quote.h"
#include "platform/backend_choice.h"
#include "records/stored_run_sink.h"

namespace cli_recording {

namespace {
// Null until Start makes a recorder, and null again after End.
std::unique_ptr<RunRecorder> recorder;

// The commands that test or program boards.
const std::set<std::string>& RecordedCommands() {
  static const std::set<std::string> commands = {"bd-level",  "test",           "bd-level-echo",  "echo-test",
                                                 "selftest",  "eeprom program", "eeprom restore", "flash"};
  return commands;
}
}  // namespace

void Start(const GlobalOptions& options, const std::string& commandPath, const std::string& commandLine) {
  // The command path must match an entry exactly, such as "eeprom program".
  if (options.noRecords || RecordedCommands().count(commandPath) == 0) return;
  RunRecorder::Identity identity;
  identity.station = options.station.empty() ? run_recording::HostName() : options.station;
  identity.operatorName = options.operatorName.empty() ? run_recording::LoginName() : options.operatorName;
  identity.programVersion = run_recording::ProgramVersion();
  // Copied so the sink factory keeps no reference to `options`. The sink itself is made only when
  // the recorder calls the lambda.
  const std::string dbOption = options.db;
  recorder = std::make_unique<RunRecorder>(
      identity, [dbOption] { return records::StationRunSink(dbOption, StateDirectoryIfAny()); });
  recorder->warn = [](const std::string& text) { std::fprintf(stderr, "orvdiag: %s\n", text.c_str()); };
  recorder->BeginRun(commandLine);
}

RunRecorder* Recorder() { return recorder.get(); }

void End(int exitStatus) {
  if (!recorder) return;
  recorder->EndRun(exitStatus);
  // Reset so that a repeated End does nothing.
  recorder.reset();
}

namespace {
// A database locator as the records may show it: a server URL's password left out.
std::string WithoutPassword(std::string locator) {
  const size_t scheme = locator.find("://");
  const size_t at = locator.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return locator;
  const size_t colon = locator.find(':', scheme + 3);
  if (colon != std::string::npos && colon < at) locator.erase(colon, at - colon);
  return locator;
}
}  // namespace

std::string CommandLine(int argc, char** argv) {
  std::string line = "orvdiag";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Covers the separate-word form "--db VALUE". The next line covers "--db=VALUE".
    if (i > 1 && std::string(argv[i - 1]) == "--db") word = WithoutPassword(word);
    if (word.rfind("--db=", 0) == 0) word = "--db=" + WithoutPassword(word.substr(5));
    line += " " + ShellQuoted(word);
  }
  return line;
}

}  // namespace cli_recording
