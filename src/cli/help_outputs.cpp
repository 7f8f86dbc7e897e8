#include "cli/help_outputs.h"

#include <cstdio>

#include "cli/bash_completion.h"
#include "cli/command_line_manual.h"

namespace {
// Flag callbacks run once the whole command line is read and before its
// requirements (a command) are checked, so the tree is complete by then.
void PrintAndStop(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  throw CLI::Success();
}
}  // namespace

void AddHelpOutputs(CLI::App& app) {
  app.add_flag_callback("--help-man", [&app] { PrintAndStop(WriteManualPage(DescribeCommandLine(app))); })->group("");
  app.add_flag_callback("--help-bash-completion", [&app] { PrintAndStop(BashCompletionScript(app)); })->group("");
}
