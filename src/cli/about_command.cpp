// `orvdiag about` and `orvdiag --version`: the About dialog's texts.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/about_dialog.h"
#include "cli/commands.h"

namespace {
// Program name and version on two lines; `--version` and the plain `about` output both use this
// text, so they match.
std::string AboutText() { return std::string(AboutDialog::kProgramName) + "\n" + AboutDialog::kVersion; }
}  // namespace

void AddAboutCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  app.set_version_flag("--version", AboutText(), "Print the program's name and version");
  auto* command = app.add_subcommand("about", "Show the program's name and version (the About dialog)");
  // The callback only stores the work in `run`, and the caller runs it after parsing.
  command->callback([&options, &run] {
    run = [&options] {
      // The JSON form also carries the dialog's title, which the plain text leaves out.
      if (options.json)
        std::printf("%s\n", nlohmann::json({{"title", AboutDialog::kTitle},
                                            {"program", AboutDialog::kProgramName},
                                            {"version", AboutDialog::kVersion}})
                                .dump(2)
                                .c_str());
      else
        std::printf("%s\n", AboutText().c_str());
      return kExitOk;
    };
  });
}
