#pragma once
#include <CLI/CLI.hpp>
#include <string>

// A bash completion script for the program, read off the command tree that
// prints --help: the commands at every level, each command's options, and
// what an option's argument can be (the words an IsMember check allows, else
// a file name). It needs nothing of the bash-completion package.
std::string BashCompletionScript(const CLI::App& app);
