// orvdiag: the command-line front end of Orvane PCI Diagnostics.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/records_commands.h"
#include "cli/help_outputs.h"
#include "cli/recording.h"
#include "cli/session.h"
#include "pci/backend_failure.h"
#include "sim/udp_socket.h"

namespace {
// Runs the chosen command and answers the process's exit status.
int RunCommand(const CommandRunner& run);
}  // namespace

// Options and commands are registered and the line is parsed. Sockets are started next, and only
// then is the chosen command run, between the start and the end of its recording.
int main(int argc, char** argv) {
  GlobalOptions options;
  CLI::App app{"Orvane PCI Diagnostics: bench and production tests for R51/R83 Ethernet adapters", "orvdiag"};
  // Exactly one command must be chosen.
  app.require_subcommand(1);
  AddHelpOutputs(app);
  app.add_option("--bench", options.bench, "Bench file describing a simulated PC or a QEMU machine, \"qemu\" for QEMU's emulated 21143, \"hw\" for this PC's adapters through the orvanedrive module, or \"vfio\" for them through the kernel's vfio-pci (default: the built-in bench)");
  app.add_option("--detect", options.detect, "Card detection: auto, r51, r83 or unknown")
      ->check(CLI::IsMember({"auto", "r51", "r83", "unknown"}));
  app.add_flag("--all-devices", options.allDevices, "List every PCI function, not only the adapters");
  app.add_flag("--debug-to-file", options.debugToFile, "Append diagnostic output to dump.dbg");
  app.add_flag("--results-file", options.resultsFile, "Append every results-log line to results.txt");
  app.add_flag("--json", options.json, "Print a machine-readable JSON report");
  app.add_flag("--allow-non-21143", options.allowNon21143,
               "With --bench hw or vfio: let the writing commands touch functions that are not a DEC 21143");
  app.add_option("--db", options.db,
                 "The records database: sqlite:PATH (or a path ending in .sqlite or .db) or postgresql://... "
                 "(default: $ORVDIAG_DB, else Database= in [Records] of global.ini, else records.sqlite in the "
                 "state directory)");
  app.add_option("--station", options.station,
                 "The test station the line's records name for this run (default: this PC's host name)");
  app.add_option("--operator", options.operatorName,
                 "The operator the line's records name for this run (default: the login name)");
  app.add_flag("--no-records", options.noRecords, "Record nothing of this run in the line's records");

  // Empty until the chosen command's callback fills it during parsing.
  CommandRunner run;
  AddListCommand(app, options, run);
  AddBoardCommands(app, options, run);
  AddDialogCommands(app, options, run);
  AddNetCommands(app, options, run);
  AddAboutCommand(app, options, run);
  AddFrameCommands(app, options, run);
  AddPoolCommands(app, options, run);
  AddVfioCommand(app, options, run);
  AddRecordsCommands(app, options, run);

  // Name an unknown command plainly instead of CLI11's "A subcommand is required".
  for (int i = 1; i < argc; ++i) {
    // Pre-scan for the first bare word, so that a mistyped command is named instead of CLI11's
    // generic message.
    const std::string word = argv[i];
    // These global options take the next word as their value, so that word is skipped: in "--bench
    // hw lsit", "hw" is passed over and "lsit" is reported as unknown. "--bench=hw" is a single
    // word starting with '-', so it is skipped like a flag.
    if (word == "--bench" || word == "--detect" || word == "--db" || word == "--station" || word == "--operator") {
      ++i;
      continue;
    }
    // Flags and empty words are never taken as a command.
    if (word.empty() || word[0] == '-') continue;
    bool known = false;
    // Only the names of subcommands registered on the top-level app count as commands.
    for (const CLI::App* command : app.get_subcommands({})) known |= command->get_name() == word;
    if (!known) {
      std::fprintf(stderr, "orvdiag: unknown command \"%s\" (orvdiag --help lists the commands)\n", word.c_str());
      return kExitUsage;
    }
    // Only the first bare word is checked; the words after the command belong to it and are left
    // to the parser.
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Exit code zero means help was asked for. app.exit prints --help's text, while the hidden
    // help outputs have printed theirs already.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::fprintf(stderr, "orvdiag: %s\n", error.what());
    return kExitUsage;
  }

  // The simulated benches' UDP links need the system's sockets: a system
  // that cannot give them ends the program at once, before any bench opens.
  if (!sim::UdpSocket::StartSockets()) {
    std::fprintf(stderr, "orvdiag: Windows sockets initialization failed.\n");
    return kExitBackend;
  }

  std::string commandPath;
  // Walks down the chain of chosen subcommands to name the command as typed, for example "eeprom
  // restore". The app's own name is left out.
  for (const CLI::App* command = &app; command != nullptr;) {
    const auto chosen = command->get_subcommands();
    command = chosen.empty() ? nullptr : chosen.front();
    if (command) commandPath += (commandPath.empty() ? "" : " ") + command->get_name();
  }
  // Recording starts before the command runs and ends with its final status, so a run that throws
  // is recorded with the status RunCommand gives it.
  cli_recording::Start(options, commandPath, cli_recording::CommandLine(argc, argv));
  const int status = RunCommand(run);
  cli_recording::End(status);
  return status;
}

namespace {

// A UsageError gets the usage status. Any other std::exception or thrown C string becomes a
// backend failure, printed once below.
int RunCommand(const CommandRunner& run) {
  int status = kExitBackend;
  std::string failure;
  try {
    status = run();
  } catch (const UsageError& error) {
    std::fprintf(stderr, "orvdiag: %s\n", error.what());
    status = kExitUsage;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (const char* text) {
    failure = text;
  }
  // A backend that lost its hardware decides the status even when the loss
  // was met where it could not be thrown (while unwinding, in a destructor).
  if (const std::string* lost = RecordedBackendFailure(); lost && failure.empty() && status != kExitUsage)
    failure = *lost;
  // A backend failure, whether thrown or only recorded, takes precedence over whatever status the
  // command answered.
  if (!failure.empty()) {
    std::fprintf(stderr, "orvdiag: %s\n", failure.c_str());
    return kExitBackend;
  }
  // A report that did not reach its reader is no pass, whatever it said.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // The flush pushes out output that is still buffered, so a full disk or a closed pipe shows up
    // here.
    std::fprintf(stderr, "orvdiag: cannot write to standard output: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  // A write failure that the output layer recorded earlier also gives the usage status, unless the
  // command's status is that already.
  if (const char* lost = OutputWriteFailure(); lost && status != kExitUsage) {
    std::fprintf(stderr, "orvdiag: %s\n", lost);
    return kExitUsage;
  }
  return status;
}

}  // namespace
