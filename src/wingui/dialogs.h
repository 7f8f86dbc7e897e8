#pragma once
// The dialogs the main window opens for the current card, each its own
// resource template and dialog procedure in its own file. Each runs modally
// over `owner` and returns when it closes; the main window holds
// MainDialog::Busy meanwhile, so that the card stays the current one and no
// command runs beside the dialog. Message boxes go through message_box.h.
#include <windows.h>

class FlashViewer;
class MainDialog;
class PCI_Card;

namespace wingui {

// "EEPROM": reads the card's EEPROM into the form; OK programs it as
// `eeprom program` does (backup first, read back after), with the lines it
// writes appended to `form`'s results log.
void ShowEepromDialog(HWND owner, MainDialog& form, PCI_Card& card);
// "Registers" for the card.
void ShowRegistersDialog(HWND owner, PCI_Card& card);
// "Card  Settings" for the card (Port Select first on a card of several ports).
void ShowCardSettingsDialog(HWND owner, PCI_Card& card);
// "Flash Memory Viewer": `viewer` has been opened (it shows its first page);
// runs it until the operator closes it.
void ShowFlashViewerDialog(HWND owner, FlashViewer& viewer);
// "Echo Server" on the card; no dialog when the card's engine cannot start
// (a message box says why).
void ShowEchoServerDialog(HWND owner, PCI_Card& card);
// "Send/Receive Packets" on the card; the engine stays open while it runs.
void ShowSendReceiveDialog(HWND owner, PCI_Card& card);
// "Port Select": the port chosen, starting from `initialPort` (OK and Esc
// alike keep what was clicked).
int ChoosePort(HWND owner, int initialPort);

}  // namespace wingui
