/*
 * Runs the Startup Parameters dialog modally over a DefaultBusDialog passed by address through
 * lParam and kept in DWLP_USER. WM_INITDIALOG fills the detection chooser from kDetectionChoices,
 * selects the form's detection index and ticks the two boxes from the form. OK writes back the
 * chooser's index, calls Ok(), then stores both boxes; Cancel ends the dialog without touching the
 * form.
 */
#include "wingui/startup_dialog.h"

#include "app/default_bus_dialog.h"
#include "wingui/resource_ids.h"
#include "wingui/text.h"

namespace wingui {

namespace {

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<DefaultBusDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      // Taken from lParam, because the DWLP_USER read above happens before the pointer is stored.
      form = reinterpret_cast<DefaultBusDialog*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const HWND detection = GetDlgItem(dialog, IDC_CARD_DETECTION);
      for (const char* choice : DefaultBusDialog::kDetectionChoices)
        SendMessageW(detection, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
      // The chooser's index is the position in kDetectionChoices, which is what detection holds.
      SendMessageW(detection, CB_SETCURSEL, static_cast<WPARAM>(form->detection), 0);
      CheckDlgButton(dialog, IDC_ALL_DEVICES, form->allDevices ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, IDC_DEBUG_TO_FILE, form->debugToFile ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        form->detection = static_cast<int>(SendDlgItemMessageW(dialog, IDC_CARD_DETECTION, CB_GETCURSEL, 0, 0));
        form->Ok();
        form->allDevices = IsDlgButtonChecked(dialog, IDC_ALL_DEVICES) == BST_CHECKED;
        form->debugToFile = IsDlgButtonChecked(dialog, IDC_DEBUG_TO_FILE) == BST_CHECKED;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        // Esc or the close box: the detection stays as it was and the boxes
        // count as unticked, as their members were never exchanged.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunStartupDialog(HWND owner, DefaultBusDialog& form) {
  // The template is loaded from the executable's own module.
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_STARTUP), owner, Procedure,
                  reinterpret_cast<LPARAM>(&form));
}

}  // namespace wingui
