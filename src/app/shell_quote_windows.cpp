#include "app/shell_quote.h"

// The Windows command prompt groups a word in double quotes; a file name
// cannot hold a double quote itself. A trailing backslash is doubled, so that
// it does not escape the closing quote for the program's argument parser.
std::string ShellQuoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t&()[]{}^=;!'+,`~%") == std::string::npos) return word;
  std::string quoted = "\"" + word;
  if (!word.empty() && word.back() == '\\') quoted += '\\';
  return quoted + "\"";
}
