// "Port Select" over PortSelectDialog: a click on a port button stores its
// port at once; OK and Esc both leave the choice as it is.
#include "net/port_select.h"
#include "wingui/dialog_windows.h"
#include "wingui/port_select_ids.h"

namespace wingui {

namespace {

INT_PTR CALLBACK PortSelectProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<PortSelectDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      // The focus starts on OK: a radio button that took it would be pressed.
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id >= IDC_PORT_1 && id <= IDC_PORT_4 && HIWORD(wParam) == BN_CLICKED) {
        form->ClickButton(id);
        return TRUE;
      }
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(window, id);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

}  // namespace

int RunPortSelectWindow(HWND owner, PortSelectDialog& form) {
  return static_cast<int>(DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_PORT_SELECT), owner, PortSelectProc,
                                          reinterpret_cast<LPARAM>(&form)));
}

int ChoosePort(HWND owner, int initialPort) {
  PortSelectDialog form(initialPort);
  RunPortSelectWindow(owner, form);  // OK and Esc alike keep what was clicked
  return form.selectedPort;
}

}  // namespace wingui
