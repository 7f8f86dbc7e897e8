// `orvdiag registers`: the Registers dialog of each selected board: its
// register sets with their named positions and values, and "Set".
#include <memory>

#include "app/hex_text.h"
#include "app/registers_dialog.h"
#include "cards/pci_card.h"
#include "cli/dialog_cli.h"
#include "cli/session.h"
#include "cli/text_table.h"

namespace dialog_cli {
namespace {

struct RegistersOptions {
  std::vector<std::string> boards;
  std::string set;
  std::vector<std::string> writes;
};

struct Write {
  uint32_t offset;
  std::string value;
};

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<Write> ParseWrites(const RegistersOptions& o) {
  std::vector<Write> writes;
  for (const std::string& text : o.writes) {
    const size_t equals = text.find('=');
    const std::optional<uint32_t> offset =
        equals == std::string::npos ? std::nullopt : ParseWholeHex(std::string_view(text).substr(0, equals));
    if (!offset) throw UsageError("--write takes OFFSET=VALUE in hexadecimal, not \"" + text + "\"");
    const std::string value = text.substr(equals + 1);
    if (value.empty()) throw UsageError("--write " + text + ": the value is empty");
    // Read as "Set" reads it; whether it fits is known once the set is found.
    uint32_t number = 0;
    switch (RegistersDialog::ReadValue(value, 32, &number)) {
      case RegistersDialog::ValueProblem::kTooLong:
        throw UsageError("--write " + text + ": the value field takes at most 8 characters");
      case RegistersDialog::ValueProblem::kNotHex:
        throw UsageError("--write " + text + ": the value must be one hexadecimal number");
      case RegistersDialog::ValueProblem::kNone:
      case RegistersDialog::ValueProblem::kTooWide:
        break;
    }
    writes.push_back({*offset, value});
  }
  if (!writes.empty() && o.set.empty()) throw UsageError("--write needs --set to name the register set");
  return writes;
}

// The card's register set named `name` (as the set chooser lists them);
// throws UsageError naming the sets.
int FindSet(PCI_Card& card, const std::string& name, const std::string& title) {
  std::string known;
  const RegisterSet* sets = card.RegisterSets();
  for (int s = 0; sets != nullptr && sets[s].name != nullptr; ++s) {
    if (SameName(sets[s].name, name)) return s;
    known += (known.empty() ? "\"" : ", \"") + std::string(sets[s].name) + "\"";
  }
  throw UsageError(title + " has no register set \"" + name + "\"" +
                   (known.empty() ? " (it has none)" : "; its sets: " + known));
}

int FindRow(const RegistersDialog& dialog, uint32_t offset) {
  for (size_t i = 0; i < dialog.Rows().size(); ++i)
    if (dialog.Rows()[i].offset == offset) return static_cast<int>(i);
  return -1;
}

// Refuses a write the set does not show or whose value does not fit its
// registers, from the card's description alone: nothing is read or written.
void CheckWrite(PCI_Card& card, int set, const Write& w, const std::string& title) {
  const RegisterSet& s = card.RegisterSets()[set];
  bool shown = false;
  for (int i = 0; i < s.count && !shown; ++i)
    shown = s.names != nullptr && s.names[i] != nullptr && static_cast<uint32_t>(i * s.stride) == w.offset;
  char offset[32];
  std::snprintf(offset, sizeof offset, "%02X", w.offset);
  if (!shown) throw UsageError(title + ": set \"" + s.name + "\" shows no register at offset " + offset);
  uint32_t value = 0;
  if (RegistersDialog::ReadValue(w.value, s.width, &value) != RegistersDialog::ValueProblem::kNone)
    throw UsageError(title + ": " + w.value + " does not fit the " + std::to_string(s.width) + "-bit register " + offset +
                     " of set \"" + s.name + "\"");
}

int RunRegisters(const GlobalOptions& options, const RegistersOptions& o) {
  const std::vector<Write> writes = ParseWrites(o);

  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  const std::vector<Board> boards = SelectedBoards(session);

  // Every board is checked for the set and the writes before anything is written.
  for (const Board& board : o.set.empty() ? std::vector<Board>{} : boards) {
    PCI_Card& card = MakeCurrent(session, board);
    const int set = FindSet(card, o.set, BoardTitle(board, card));
    for (const Write& w : writes) CheckWrite(card, set, w, BoardTitle(board, card));
  }

  nlohmann::json report = nlohmann::json::array();
  bool refused = false;
  for (const Board& board : boards) {
    PCI_Card& card = MakeCurrent(session, board);
    // Each register shown is read once for its list, as the dialog reads it:
    // a second read would lose latched and read-to-clear bits (the PHY's link
    // status, CSR8's missed-frame counter).
    RegistersDialog dialog(card);
    dialog.Start();
    nlohmann::json entry = BoardJson(board, card);
    entry["writes"] = nlohmann::json::array();
    if (!options.json) std::fprintf(session.Out(), "%s\n", BoardTitle(board, card).c_str());

    std::vector<int> sets;
    if (o.set.empty()) {
      for (size_t i = 0; i < dialog.SetNames().size(); ++i) sets.push_back(static_cast<int>(i));
    } else {
      sets.push_back(FindSet(card, o.set, BoardTitle(board, card)));
      if (sets.front() != dialog.SelectedSet()) dialog.SelectSet(sets.front());
      for (const Write& w : writes) {
        dialog.selectedRow = FindRow(dialog, w.offset);
        const std::string name = dialog.Rows()[static_cast<size_t>(dialog.selectedRow)].name;
        const std::string address = dialog.Rows()[static_cast<size_t>(dialog.selectedRow)].address;
        const size_t before = dialog.messages.List().size();
        dialog.valueText = w.value;
        dialog.Set();
        const bool written = dialog.messages.List().size() == before;
        refused |= !written;
        const std::string value = dialog.Rows()[static_cast<size_t>(dialog.selectedRow)].value;
        entry["writes"].push_back({{"register", name}, {"address", address}, {"text", w.value}, {"written", written},
                                   {"read_back", value}});
        if (!options.json) {
          if (written)
            std::fprintf(session.Out(), "  Set %s (%s) to %s: reads %s\n", name.c_str(), address.c_str(), w.value.c_str(),
                         value.c_str());
          PrintMessages(session.Out(), {dialog.messages.List().begin() + static_cast<long>(before), dialog.messages.List().end()});
        }
      }
    }

    entry["sets"] = nlohmann::json::array();
    for (int set : sets) {
      if (set != dialog.SelectedSet()) dialog.SelectSet(set);
      const std::string& setName = dialog.SetNames()[static_cast<size_t>(set)];
      if (options.json) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : dialog.Rows())
          rows.push_back({{"register", row.name}, {"address", row.address}, {"value", row.value}});
        entry["sets"].push_back({{"name", setName}, {"registers", rows}});
        continue;
      }
      std::fprintf(session.Out(), "  %s\n", setName.c_str());
      std::vector<std::vector<std::string>> table = {{"    Register", "Address", "Value"}};
      for (const auto& row : dialog.Rows()) table.push_back({"    " + row.name, row.address, row.value});
      PrintAlignedTable(session.Out(), table);
    }
    entry["messages"] = MessagesJson(dialog.messages.List());
    report.push_back(entry);
  }
  if (options.json)
    std::fprintf(session.Out(), "%s\n", nlohmann::json{{"boards", report}, {"passed", !refused}}.dump(2).c_str());
  return refused ? kExitFailed : kExitOk;
}

}  // namespace

void AddRegistersCommand(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto o = std::make_shared<RegistersOptions>();
  auto* command = AddBoardOption(
      app.add_subcommand("registers", "Show the register sets of each selected board and write registers (the Registers dialog)"),
      o->boards);
  command->add_option("--set", o->set, "Only this register set, by its name (e.g. \"PCI Configuration\")");
  command->add_option("--write", o->writes,
                      "OFFSET=VALUE, both hexadecimal: \"Set\" the register at that offset of --set (repeatable, in order)");
  command->callback([&options, &run, o] { run = [&options, o] { return RunRegisters(options, *o); }; });
}

}  // namespace dialog_cli
