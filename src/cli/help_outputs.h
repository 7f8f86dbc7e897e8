#pragma once
#include <CLI/CLI.hpp>

// Hidden options that print what the build installs beside the program, read
// off the finished command tree that --help prints: --help-man (the manual
// page in roff) and --help-bash-completion (the completion script). Each
// prints and ends the program with status 0.
void AddHelpOutputs(CLI::App& app);
