#pragma once
#include <string>
#include <vector>

class MainDialog;
class Session;

// Selects the card-list rows named "BUS:SLOT" (as the list shows them) as one
// click would; with no names every listed board stays selected. Throws
// UsageError for a name that is malformed or not in the list.
void SelectBoards(MainDialog& dialog, const std::vector<std::string>& boards);

// For every command that touches a board's registers (the reading ones too:
// an adapter's EEPROM and PHY are reached by writing CSR9): throws
// UsageError, naming the reason, when the backend says a selected board must
// not be touched on this machine (a kernel driver owns it, it is not a chip
// the program knows).
void RefuseUnsafeBoards(Session& session);
