#include "gui/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace gui_command_line {
namespace {

constexpr const char* kHelpMan = "--help-man";

constexpr const char* kDescription = R"(\fBorvdiag\-gui\fR is the operators' window program of Orvane PCI
Diagnostics, built from the same libraries as \fBorvdiag\fR(1). It first
asks for the startup parameters (card detection, "All PCI Devs", "Debug to
File"), then opens the main window, "Orvane Ethernet Diagnostics", with the
card list and the commands: "BD Level", "BD Level + Echo", the EEPROM,
Registers, Card Settings and Flash dialogs, the echo server, and the
Send/Receive packet bench.
.PP
Without \fB\-\-bench\fR it runs on the built-in simulated bench; every
command of the window has a counterpart in \fBorvdiag\fR, for scripts. Qt's
own options (for example \fB\-platform\fR) are taken as well.)";

constexpr const char* kExitStatus = R"(.TP
.B 0
The main window was closed.
.TP
.B 1
The bench could not be opened (the reason is shown in a message box).
.TP
.B 2
An unknown option.)";

constexpr const char* kFiles = R"(.TP
.I results.txt
The results list, appended to in the current directory when "Results To
File" is ticked.
.TP
.I dump.dbg
Diagnostic output, in the current directory, with "Debug to File".
.TP
.I eeprom\-backup\-*.txt
The old image of a board, saved before the EEPROM dialog's OK or an EEPROM
test writes it.
.TP
.I ~/.local/state/orvdiag/
The built-in bench's board EEPROMs and the EEPROM test journal
(\fBORVDIAG_STATE_DIR\fR or \fBXDG_STATE_HOME\fR name another place, as
for \fBorvdiag\fR).)";

const Option* Find(const std::string& name) {
  for (const Option& option : Options())
    for (const std::string& optionName : option.names)
      if (name == optionName) return &option;
  return nullptr;
}

Request Answer(Request::Kind kind, std::string error = {}) {
  Request request;
  request.kind = kind;
  request.error = std::move(error);
  return request;
}

}  // namespace

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {{"--bench"}, "FILE|qemu|hw|vfio",
       "The bench to run on: a bench file describing a simulated PC or a QEMU machine, \"qemu\" for QEMU's emulated "
       "21143, \"hw\" for this PC's adapters through the orvanedrive module, or \"vfio\" for them through the "
       "kernel's vfio-pci (default: the built-in simulated bench)"},
      {{"--station"}, "S", "The test station the line's records name (default: the host name)"},
      {{"--operator"}, "O", "The operator the line's records name (default: the login name)"},
      {{"--no-records"}, "", "Record nothing in the line's records"},
      {{"-h", "--help"}, "", "Print this help and exit"},
  };
  return options;
}

Request Parse(const std::vector<std::string>& arguments) {
  Request request;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == kHelpMan) return Answer(Request::kManual);
    const Option* option = Find(word);
    if (option == nullptr) return Answer(Request::kError, "unknown option \"" + word + "\"");
    if (option->names.back() == "--help") return Answer(Request::kHelp);
    const std::string& name = option->names.back();
    if (name == "--no-records") request.noRecords = true;
    if (!option->argument.empty()) {
      if (i + 1 == arguments.size()) return Answer(Request::kError, word + " needs a value");
      const std::string& value = arguments[++i];
      if (name == "--bench") request.bench = value;
      if (name == "--station") request.station = value;
      if (name == "--operator") request.operatorName = value;
    }
  }
  return request;
}

bool AsksForText(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], kHelpMan) == 0)
      return true;
  return false;
}

std::string Usage() {
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const Option& option : Options()) {
    std::string head;
    for (const std::string& name : option.names) head += (head.empty() ? "" : ", ") + name;
    if (!option.argument.empty()) head += " " + option.argument;
    width = std::max(width, head.size());
    rows.emplace_back(head, option.description);
  }
  std::string usage = "Orvane PCI Diagnostics: the window program\nUsage: orvdiag-gui [OPTIONS]\n\nOptions:\n";
  for (const auto& [head, description] : rows) usage += "  " + head + std::string(width + 2 - head.size(), ' ') + description + "\n";
  return usage;
}

ManualPage Manual() {
  ManualPage page;
  page.program = "orvdiag-gui";
  page.version = ProgramVersionNumber();
  page.summary = "the window program of Orvane PCI Diagnostics";
  page.synopsisRoff = "\\fBorvdiag\\-gui\\fR [\\fIOPTIONS\\fR]\n";
  for (const Option& option : Options()) page.options.push_back({option.names, option.argument, option.description});
  page.leading = {{"DESCRIPTION", kDescription}};
  page.trailing = {{"EXIT STATUS", kExitStatus}, {"FILES", kFiles}, {"SEE ALSO", "\\fBorvdiag\\fR(1)"}};
  return page;
}

int PrintText(const Request& request) {
  std::fputs(request.kind == Request::kManual ? WriteManualPage(Manual()).c_str() : Usage().c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace gui_command_line
