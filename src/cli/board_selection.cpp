/*
 * Turns the --board arguments into card-list rows and selects them with one click, then checks
 * each selected row against the backend's refusals. SelectBoards has to run first, because
 * RefuseUnsafeBoards works from the dialog's current selection. Both report problems as
 * UsageError, before any board is touched.
 */
#include "cli/board_selection.h"

#include <cstdlib>
#include <string>

#include "app/main_dialog.h"
#include "cli/session.h"
#include "pci/board_name.h"
#include "pci/pci_system.h"

void SelectBoards(MainDialog& dialog, const std::vector<std::string>& boards) {
  // With no --board every row is clicked, so an empty card list selects nothing here and fails
  // later, not in this function.
  if (boards.empty()) {
    std::vector<int> all;
    for (size_t i = 0; i < dialog.Rows().size(); ++i) all.push_back(static_cast<int>(i));
    dialog.Click(all);
    return;
  }
  std::vector<int> rows;
  for (const std::string& board : boards) {
    int bus = 0;
    int slot = 0;
    if (!ParseBoardName(board, &bus, &slot)) throw UsageError("--board takes BUS:SLOT (bus 0 to 255, slot 0 to 31), not \"" + board + "\"");
    int found = -1;
    // The scan does not stop at a match: if two rows shared a bus and slot, the last would be
    // chosen.
    for (size_t i = 0; i < dialog.Rows().size(); ++i) {
      const auto& row = dialog.Rows()[i];
      if (std::atoi(row[card_list::kBusColumn].c_str()) == bus && std::atoi(row[card_list::kSlotColumn].c_str()) == slot)
        found = static_cast<int>(i);
    }
    if (found < 0) throw UsageError("board " + board + " is not in the card list (see orvdiag list)");
    rows.push_back(found);
  }
  dialog.Click(rows);
}

void RefuseUnsafeBoards(Session& session) {
  MainDialog& dialog = session.Dialog();
  std::string refusals;
  for (size_t i = 0; i < dialog.Selection().size(); ++i) {
    if (!dialog.Selection()[i]) continue;
    const auto& row = dialog.Rows()[i];
    const std::string why = session.System().WriteRefusal(std::atoi(row[card_list::kBusColumn].c_str()),
                                                          std::atoi(row[card_list::kSlotColumn].c_str()));
    // Reasons from all selected boards are joined with "; ", so a single error names every refused
    // board.
    if (!why.empty()) refusals += (refusals.empty() ? "" : "; ") + why;
  }
  if (!refusals.empty()) throw UsageError("refusing to touch the board: " + refusals);
}
