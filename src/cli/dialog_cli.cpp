/*
 * Shared helpers for the commands that act on one board at a time. They collect the selected
 * card-list rows as boards, make one board current by clicking its row, and format titles, JSON
 * entries and dialog messages the same way for each command. A caller first selects boards, then
 * for each one calls MakeCurrent before using the card, because the system's card follows the last
 * click. AddDialogCommands registers the EEPROM, registers, settings and flash commands.
 */
#include "cli/dialog_cli.h"

#include "app/main_dialog.h"
#include "cards/pci_card.h"
#include "cli/session.h"
#include "pci/board_name.h"
#include "pci/pci_system.h"

namespace dialog_cli {

std::vector<Board> SelectedBoards(Session& session) {
  MainDialog& dialog = session.Dialog();
  std::vector<Board> boards;
  for (size_t i = 0; i < dialog.Selection().size(); ++i) {
    if (!dialog.Selection()[i]) continue;
    const auto& row = dialog.Rows()[i];
    // Bus and slot are parsed from the list's text columns; the row index is kept so MakeCurrent
    // can click it later.
    boards.push_back({static_cast<int>(i), std::atoi(row[card_list::kBusColumn].c_str()),
                      std::atoi(row[card_list::kSlotColumn].c_str())});
  }
  // Thrown only when no row is selected, which with SelectBoards' default means the card list is
  // empty.
  if (boards.empty()) throw UsageError("no board to act on: the card list is empty (see orvdiag list)");
  return boards;
}

PCI_Card& MakeCurrent(Session& session, const Board& board) {
  // The single-row click changes the system's current card, so the card pointer is read only after
  // it.
  session.Dialog().Click({board.row});
  PCI_Card* card = session.System().card;
  if (card == nullptr) throw UsageError("board " + BoardName(board.bus, board.slot) + " has no card");
  return *card;
}

std::string BoardTitle(const Board& board, PCI_Card& card) {
  return "Board " + BoardName(board.bus, board.slot) + " " + card.Name();
}

nlohmann::json BoardJson(const Board& board, PCI_Card& card) {
  return {{"bus", board.bus}, {"slot", board.slot}, {"name", card.Name()}};
}

// Messages are shown as "caption: text", both on the plain output and inside Report lines.
std::string MessageLine(const DialogMessage& message) { return message.caption + ": " + message.text; }

void PrintMessages(FILE* out, const std::vector<DialogMessage>& messages) {
  for (const DialogMessage& m : messages) std::fprintf(out, "%s\n", MessageLine(m).c_str());
}

nlohmann::json MessagesJson(const std::vector<DialogMessage>& messages) {
  nlohmann::json list = nlohmann::json::array();
  for (const DialogMessage& m : messages) list.push_back({{"caption", m.caption}, {"text", m.text}});
  return list;
}

CLI::App* AddBoardOption(CLI::App* command, std::vector<std::string>& boards) {
  command->add_option("--board", boards, "A board as BUS:SLOT from the card list (repeatable; default every listed board)");
  return command;
}

}  // namespace dialog_cli

void AddDialogCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  dialog_cli::AddEepromCommands(app, options, run);
  dialog_cli::AddRegistersCommand(app, options, run);
  dialog_cli::AddSettingsCommand(app, options, run);
  dialog_cli::AddFlashCommand(app, options, run);
}
