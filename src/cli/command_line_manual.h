#pragma once
#include <CLI/CLI.hpp>
#include <string>

#include "app/manual_page.h"

// orvdiag's manual page, read off the same command tree that prints --help:
// every visible option and command, at every level, with its help text. The
// hand-written sections come from manual_sections.cpp.
ManualPage DescribeCommandLine(const CLI::App& app);

// The options of one command as the manual lists them (no --help: the page
// names it once, for every command).
std::vector<ManualPage::Option> ManualOptions(const CLI::App& command);

// The visible commands below `app`, depth first, each with its path from the
// top ("eeprom program").
std::vector<std::pair<std::string, const CLI::App*>> VisibleCommands(const CLI::App& app);

// An option's argument as --help shows it ("TEXT ...", "TEXT:{auto,r51}");
// empty for a flag.
std::string OptionArgument(const CLI::Option& option);

// Whether an option takes a value (a flag takes none).
bool TakesValue(const CLI::Option& option);

// Every name of an option with its dashes: "-h", "--help", "--no-verify".
std::vector<std::string> OptionNames(const CLI::Option& option);
