#pragma once
#include <CLI/CLI.hpp>
#include <functional>

#include "cli/options.h"

// Each command registers its subcommand and sets `run` to what it does; the
// result is the process's exit status.
using CommandRunner = std::function<int()>;

void AddListCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
void AddBoardCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// The dialogs that act on one board at a time (EEPROM, Registers, card settings)
// and the Flash command.
void AddDialogCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// The echo server, the echo test and the packet engine's self-test.
void AddNetCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// The About dialog's texts: `about` and `--version`.
void AddAboutCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// The Send/Receive bench: send and receive raw frames.
void AddFrameCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// Binding a board to the kernel's vfio-pci and giving it back.
void AddVfioCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
// The line's records (records show|list|sync) and the line report.
void AddRecordsCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);
