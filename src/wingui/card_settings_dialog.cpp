// "Card  Settings" over CardSettings: the texts built from the card's EEPROM
// in eight read-only fields; nothing is written back.
#include "app/card_settings.h"
#include "wingui/card_settings_ids.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/message_box.h"
#include "wingui/text.h"

namespace wingui {

namespace {

INT_PTR CALLBACK CardSettingsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* form = reinterpret_cast<const CardSettings*>(lParam);
      // The fields stand in the template in the form's order.
      int id = IDC_CARD_SETTINGS_FIRST_FIELD;
      for (const CardSettings::Field& field : form->Fields()) SetControlText(window, id++, field.text);
      // The focus starts on OK: the fields only show.
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunCardSettingsWindow(HWND owner, CardSettings& form) {
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_CARD_SETTINGS), owner, CardSettingsProc,
                  reinterpret_cast<LPARAM>(&form));
}

void ShowCardSettingsDialog(HWND owner, PCI_Card& card) {
  CardSettings form(card);
  ShowMessagesOver(owner, form.messages);
  form.choosePort = [owner](int port) { return ChoosePort(owner, port); };
  form.Open();
  RunCardSettingsWindow(owner, form);
}

}  // namespace wingui
