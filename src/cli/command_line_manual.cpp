/*
 * Walks the CLI11 command tree that --help prints to build the manual page: the global options
 * first, then each visible subcommand, depth first, with its own options, and last the
 * hand-written sections. Visibility follows --help, where an empty group hides an option or
 * command. The option helpers render names and arguments the way --help shows them, and
 * ManualOptions uses them for every level.
 */
#include "cli/command_line_manual.h"

#include "cli/manual_sections.h"

namespace {

// CLI11 hides options whose group is empty, so the manual leaves them out too.
bool Visible(const CLI::Option* option) { return !option->get_group().empty(); }

void AddCommands(const CLI::App& parent, const std::string& path,
                 std::vector<std::pair<std::string, const CLI::App*>>& out) {
  for (const CLI::App* command : parent.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); })) {
    // Option groups are subcommands with no name; they are neither listed nor walked into.
    if (command->get_name().empty()) continue;  // an option group, not a command
    const std::string commandPath = path.empty() ? command->get_name() : path + " " + command->get_name();
    out.emplace_back(commandPath, command);
    AddCommands(*command, commandPath, out);
  }
}

}  // namespace

std::vector<std::string> OptionNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

bool TakesValue(const CLI::Option& option) { return option.get_items_expected_max() != 0; }

std::string OptionArgument(const CLI::Option& option) {
  // A custom option text set on the option replaces the whole derived argument.
  if (!option.get_option_text().empty()) return option.get_option_text();
  if (!TakesValue(option)) return {};
  std::string argument = option.get_type_name();
  // A vector option such as a repeatable --board gets " ..." appended, e.g. "TEXT ...".
  if (option.get_expected_max() == CLI::detail::expected_max_vector_size) argument += " ...";
  if (option.get_required()) argument += " (required)";
  return argument;
}

std::vector<ManualPage::Option> ManualOptions(const CLI::App& command) {
  std::vector<ManualPage::Option> options;
  const CLI::Option* help = command.get_help_ptr();
  for (const CLI::Option* option : command.get_options(Visible)) {
    // --help is kept only among the global options; each subcommand's own copy is dropped, so the
    // page names it once.
    if (option == help && command.get_parent() != nullptr) continue;
    // A purely positional argument is listed by its name alone, with no dashes and no argument
    // text.
    if (option->get_positional() && !option->nonpositional()) {
      options.push_back({{option->get_name(true, false)}, {}, option->get_description()});
      continue;
    }
    options.push_back({OptionNames(*option), OptionArgument(*option), option->get_description()});
  }
  return options;
}

std::vector<std::pair<std::string, const CLI::App*>> VisibleCommands(const CLI::App& app) {
  std::vector<std::pair<std::string, const CLI::App*>> commands;
  AddCommands(app, "", commands);
  return commands;
}

ManualPage DescribeCommandLine(const CLI::App& app) {
  ManualPage page;
  page.program = app.get_name();
  page.version = ProgramVersionNumber();
  page.optionsHeading = "GLOBAL OPTIONS";
  page.options = ManualOptions(app);
  for (const auto& [path, command] : VisibleCommands(app))
    page.commands.push_back({path, command->get_description(), ManualOptions(*command)});
  AddOrvdiagManualSections(page);
  return page;
}
