#pragma once
#include <string>
#include <vector>

#include "app/manual_page.h"

// orvdiag-gui's command line. One table of options prints --help and the
// manual page (--help-man), so the two cannot disagree.
namespace gui_command_line {

struct Option {
  std::vector<std::string> names;  // "-h", "--help"
  std::string argument;            // empty for a flag
  std::string description;
};
const std::vector<Option>& Options();

// What the command line asks for.
struct Request {
  enum Kind { kRun, kHelp, kManual, kError } kind = kRun;
  std::string bench;  // kRun: --bench's value, empty for the built-in bench
  std::string station;       // --station, empty for the host name
  std::string operatorName;  // --operator, empty for the login name
  bool noRecords = false;    // --no-records
  std::string error;  // kError: the line to print before the usage
};
// Reads the arguments that are left once Qt has taken its own.
Request Parse(const std::vector<std::string>& arguments);
// Whether the arguments ask only for text (--help, --help-man), which needs
// no window system: answered before the application starts.
bool AsksForText(int argc, char** argv);

std::string Usage();
ManualPage Manual();
// Prints what a kHelp or kManual request asks for; the exit status.
int PrintText(const Request& request);

}  // namespace gui_command_line
