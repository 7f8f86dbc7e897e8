/*
 * Shows a modal dialog from the program's IDD_ABOUT template; OK or Esc ends it with the pressed
 * button's id, and every other message gets the default dialog handling.
 */
#include "wingui/about_dialog.h"

#include "wingui/resource_ids.h"

namespace wingui {

namespace {
INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}
}  // namespace

void ShowAboutDialog(HWND owner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, Procedure, 0);
}

}  // namespace wingui
