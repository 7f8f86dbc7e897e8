#pragma once
#include <string>
#include <vector>

// A program's manual page (section 1), written in roff for man(1). Each front
// end fills it from the same definitions that print its --help, so that the
// page and the help cannot disagree; the parts only a person can write (the
// description, exit status, files ...) come from one place per program.
struct ManualPage {
  struct Option {
    std::vector<std::string> names;  // "-h", "--help"
    std::string argument;            // "TEXT ...", "FILE"; empty for a flag
    std::string description;         // plain text
  };
  struct Command {
    std::string path;                // "eeprom program"
    std::string description;         // plain text
    std::vector<Option> options;
  };
  struct Section {
    std::string heading;             // "EXIT STATUS"
    std::string roff;                // the body, in roff already
  };

  std::string program;                // "orvdiag"
  std::string version;                // "6.0"
  std::string summary;                // the NAME line after the dash
  std::string synopsisRoff;
  std::vector<Section> leading;       // between SYNOPSIS and OPTIONS
  std::string optionsHeading = "OPTIONS";
  std::vector<Option> options;
  std::vector<Command> commands;      // under COMMANDS, one subsection each
  std::vector<Section> trailing;      // after COMMANDS
};

// The number of the About dialog's "Version 6.0", for the page's footer.
std::string ProgramVersionNumber();

// The page in roff (man(7) macros).
std::string WriteManualPage(const ManualPage& page);

// Plain text as roff text: backslashes kept as backslashes, a line that would
// start with a control character kept as text, and the dashes of option
// names (a word that starts with '-') as minus signs, so that they can be
// searched for and copied.
std::string RoffText(const std::string& text);
