#pragma once
#include <string>

// A word of a command the program prints for the operator to paste (a path in
// a restore or give-back command), quoted for this system's shell when it
// needs to be, so that it reaches the program as one argument exactly as
// written: blanks, quotes and other shell characters included. One
// implementation per system (shell_quote_posix.cpp, shell_quote_windows.cpp).
std::string ShellQuoted(const std::string& word);
