// "Registers" over RegistersDialog: the set chooser, the list of the chosen
// set's registers, "Refresh", and "Set" writing the value typed to the
// selected row's register.
#include <windows.h>
// (commctrl.h needs windows.h before it)
#include <commctrl.h>

#include <algorithm>

#include "app/registers_dialog.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/list_view.h"
#include "wingui/message_box.h"
#include "wingui/registers_ids.h"
#include "wingui/text.h"

namespace wingui {

namespace {

HWND List(HWND window) { return GetDlgItem(window, IDC_REGISTERS_LIST); }

// Rewrites only the Value column; row i of the list is Rows()[i], because ShowRows appended them
// in that order, so a Refresh or a Set needs no rebuild.
void ShowValues(HWND window, const RegistersDialog& form) {
  const HWND list = List(window);
  for (size_t i = 0; i < form.Rows().size(); ++i) SetListCell(list, static_cast<int>(i), 2, form.Rows()[i].value);
}

// The "Register" column as wide as the spare room leaves it, or wider where a
// name of the set needs it.
void FitNameColumn(HWND list, const RegistersDialog& form) {
  RECT client;
  GetClientRect(list, &client);
  // Example: a client width of 400, with "Address" 50 wide and "XXXXXXXX" 60 wide, gives 400 - 82
  // - 92 - 31 = 195; a set whose longest name is 200 wide raises it to 216. The two subtractions
  // repeat the widths SetUpColumns gives the other two columns.
  int width = client.right - (ListTextWidth(list, "Address") + 32) - (ListTextWidth(list, "XXXXXXXX") + 32) - 31;
  for (const RegistersDialog::Row& row : form.Rows()) width = std::max(width, ListTextWidth(list, row.name) + 16);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, width);
}

void ShowRows(HWND window, const RegistersDialog& form) {
  const HWND list = List(window);
  // Redraw is off while the rows are rebuilt, so the list isn't repainted once per row; turning it
  // back on doesn't repaint, hence the InvalidateRect at the end.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (const RegistersDialog::Row& row : form.Rows()) {
    const int index = AppendListRow(list, row.name, static_cast<LPARAM>(row.offset));  // the offset as item data
    SetListCell(list, index, 1, row.address);
  }
  ShowValues(window, form);
  FitNameColumn(list, form);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void SetUpColumns(HWND window) {
  const HWND list = List(window);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // "Register" takes what the other two leave, less room for a scroll bar.
  AddListColumn(list, 0, "Register", 0);
  AddListColumn(list, 1, "Address", ListTextWidth(list, "Address") + 32);
  AddListColumn(list, 2, "Value", ListTextWidth(list, "XXXXXXXX") + 32);
}

INT_PTR CALLBACK RegistersProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<RegistersDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      form = reinterpret_cast<RegistersDialog*>(lParam);
      ShowMessagesOver(window, form->messages);
      // Names go in SetNames order, so a chooser index is the set index that SelectSet and
      // SelectedSet use.
      for (const std::string& name : form->SetNames())
        SendDlgItemMessageW(window, IDC_REGISTERS_SET_CHOOSER, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Wide(name).c_str()));
      SendDlgItemMessageW(window, IDC_REGISTERS_SET_CHOOSER, CB_SETCURSEL, static_cast<WPARAM>(form->SelectedSet()), 0);
      SendDlgItemMessageW(window, IDC_REGISTERS_VALUE, EM_LIMITTEXT, RegistersDialog::kValueTextLimit, 0);
      SetUpColumns(window);
      ShowRows(window, *form);
      // TRUE leaves the dialog manager to set the initial focus.
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_REGISTERS_SET_CHOOSER:
          // Only a new selection rebuilds the rows; the chooser's other notifications are
          // swallowed.
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            form->SelectSet(static_cast<int>(SendDlgItemMessageW(window, IDC_REGISTERS_SET_CHOOSER, CB_GETCURSEL, 0, 0)));
            ShowRows(window, *form);
          }
          return TRUE;
        case IDC_REGISTERS_REFRESH:
          form->Refresh();
          ShowValues(window, *form);
          return TRUE;
        case IDC_REGISTERS_SET:
          // The row and the typed text are copied into the form before Set, and the form's
          // valueText is written back after it, so the edit shows whatever Set leaves there.
          form->selectedRow = SelectedListRow(List(window));
          form->valueText = ControlText(window, IDC_REGISTERS_VALUE);
          form->Set();
          SetControlText(window, IDC_REGISTERS_VALUE, form->valueText);
          ShowValues(window, *form);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(window, LOWORD(wParam));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunRegistersWindow(HWND owner, RegistersDialog& form) {
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_REGISTERS), owner, RegistersProc,
                  reinterpret_cast<LPARAM>(&form));
}

void ShowRegistersDialog(HWND owner, PCI_Card& card) {
  // Start runs before the window opens, because WM_INITDIALOG reads the sets and rows straight
  // away.
  RegistersDialog form(card);
  form.Start();
  RunRegistersWindow(owner, form);
}

}  // namespace wingui
