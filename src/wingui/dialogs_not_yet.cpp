// Stand-ins for the card dialogs until their own files land: each says so in
// a message box.
#include "wingui/dialogs.h"
#include "wingui/message_box.h"

namespace wingui {

namespace {
void NotYet(HWND owner) { ShowMessage(owner, {"not available yet", "PCI Diagnostics"}); }
}  // namespace

void ShowEepromDialog(HWND owner, MainDialog&, PCI_Card&) { NotYet(owner); }
void ShowRegistersDialog(HWND owner, PCI_Card&) { NotYet(owner); }
void ShowCardSettingsDialog(HWND owner, PCI_Card&) { NotYet(owner); }
void ShowFlashViewerDialog(HWND owner, FlashViewer&) { NotYet(owner); }
void ShowEchoServerDialog(HWND owner, PCI_Card&) { NotYet(owner); }
void ShowSendReceiveDialog(HWND owner, PCI_Card&) { NotYet(owner); }
int ChoosePort(HWND, int initialPort) { return initialPort; }

}  // namespace wingui
