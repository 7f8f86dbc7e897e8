// "EEPROM Contents" over EEPROMDialog: the operator fields, OK programming the
// image as `orvdiag eeprom program` does, and "Advanced" expanding the dialog
// to all 64 words.
#include <windows.h>
// (commctrl.h needs windows.h before it)
#include <commctrl.h>

#include "app/eeprom_dialog.h"
#include "app/eeprom_guarded_ok.h"
#include "app/main_dialog.h"
#include "cards/eeprom_image.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/eeprom_ids.h"
#include "wingui/list_view.h"
#include "wingui/message_box.h"
#include "wingui/text.h"

namespace wingui {

namespace ei = eeprom_image;

namespace {

// Fixed pixel widths of the Offset and Value columns; the Name column gets whatever the list has
// left between them.
constexpr int kOffsetColumnWidth = 55;
constexpr int kValueColumnWidth = 55;

// The operator fields, disabled once the dialog is expanded.
constexpr int kFields[] = {IDC_EEPROM_ETHERNET_ADDRESS, IDC_EEPROM_MONTH,          IDC_EEPROM_DAY,
                           IDC_EEPROM_YEAR,             IDC_EEPROM_VIRTUAL_ADDRESS, IDC_EEPROM_BOARD_ID,
                           IDC_EEPROM_SUBSYSTEM_VENDOR_ID, IDC_EEPROM_SUBSYSTEM_ID, IDC_EEPROM_ADAPTER_TYPE,
                           IDC_EEPROM_CONNECTION_TYPE};

// Reached through DWLP_USER and kept on RunEepromWindow's stack for the whole modal run; `program`
// is held by reference, which holds up only because DialogBoxParamW returns after the dialog has
// ended.
struct EepromWindow {
  EEPROMDialog& form;
  const std::function<bool()>& program;
};

// The window's height made to show the template down to `dialogUnits`.
void ShowDownTo(HWND window, int dialogUnits) {
  // MapDialogRect turns dialog units into pixels for this dialog's font; only the bottom edge is
  // used.
  RECT wanted{0, 0, 0, dialogUnits};
  MapDialogRect(window, &wanted);
  RECT client;
  RECT outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  // The frame is the caption and borders: outer height minus client height. With an outer height
  // of 400 and a client height of 370 it is 30, so a wanted 300 px client gives a 330 px window.
  const int frame = (outer.bottom - outer.top) - (client.bottom - client.top);
  // The width stays as it is and SWP_NOMOVE keeps the top-left corner, so the dialog grows or
  // shrinks only downward.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, wanted.bottom + frame,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Adds name(0) to name(count-1) in that order, so a box's index equals the number given to `name`;
// ShowFields and TakeFields rely on this to pass adapterType and connectionType as plain indexes.
void FillChoices(HWND window, int id, int count, const char* (*name)(int)) {
  const HWND box = GetDlgItem(window, id);
  // Wide's temporary lives until the end of the full expression, which covers the SendMessageW
  // call that reads it.
  for (int i = 0; i < count; ++i) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name(i)).c_str()));
}

void SetUpWordList(HWND window, const EEPROMDialog& form) {
  const HWND list = GetDlgItem(window, IDC_EEPROM_WORDS);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  RECT client;
  GetClientRect(list, &client);
  // The "Name" column takes the room the other two leave, so that the longest
  // label is not cut off.
  const int nameWidth =
      client.right - kOffsetColumnWidth - kValueColumnWidth - GetSystemMetrics(SM_CXVSCROLL);
  AddListColumn(list, 0, "Offset", kOffsetColumnWidth);
  // Never narrower than 150 px. A 400 px list gives 400 - 55 - 55 - scroll bar (say 17) = 273; a
  // list under about 277 px still gets 150.
  AddListColumn(list, 1, "Name", nameWidth > 150 ? nameWidth : 150);
  AddListColumn(list, 2, "Value", kValueColumnWidth);
  // Only the Offset cells are filled here; Name and Value stay blank until Advanced fills columns
  // 1 and 2.
  for (int w = 0; w < ei::kWordCount; ++w) AppendListRow(list, form.WordRows()[static_cast<size_t>(w)].offset);
}

// Copies the form into the controls; each combo box selection is the form's index as FillChoices
// laid it out.
void ShowFields(HWND window, const EEPROMDialog& form) {
  SetControlText(window, IDC_EEPROM_ETHERNET_ADDRESS, form.ethernetAddressText);
  SetControlText(window, IDC_EEPROM_VIRTUAL_ADDRESS, form.virtualAddressText);
  SetControlText(window, IDC_EEPROM_MONTH, form.monthText);
  SetControlText(window, IDC_EEPROM_DAY, form.dayText);
  SetControlText(window, IDC_EEPROM_YEAR, form.yearText);
  SetControlText(window, IDC_EEPROM_SUBSYSTEM_VENDOR_ID, form.subsystemVendorIdText);
  SetControlText(window, IDC_EEPROM_SUBSYSTEM_ID, form.subsystemIdText);
  SetControlText(window, IDC_EEPROM_BOARD_ID, form.boardIdText);
  SendDlgItemMessageW(window, IDC_EEPROM_ADAPTER_TYPE, CB_SETCURSEL, static_cast<WPARAM>(form.adapterType), 0);
  SendDlgItemMessageW(window, IDC_EEPROM_CONNECTION_TYPE, CB_SETCURSEL, static_cast<WPARAM>(form.connectionType), 0);
}

// Mirrors ShowFields in the other direction; CB_GETCURSEL answers CB_ERR (-1) when nothing is
// selected, and that -1 goes into the form as it is.
void TakeFields(HWND window, EEPROMDialog& form) {
  form.ethernetAddressText = ControlText(window, IDC_EEPROM_ETHERNET_ADDRESS);
  form.virtualAddressText = ControlText(window, IDC_EEPROM_VIRTUAL_ADDRESS);
  form.monthText = ControlText(window, IDC_EEPROM_MONTH);
  form.dayText = ControlText(window, IDC_EEPROM_DAY);
  form.yearText = ControlText(window, IDC_EEPROM_YEAR);
  form.subsystemVendorIdText = ControlText(window, IDC_EEPROM_SUBSYSTEM_VENDOR_ID);
  form.subsystemIdText = ControlText(window, IDC_EEPROM_SUBSYSTEM_ID);
  form.boardIdText = ControlText(window, IDC_EEPROM_BOARD_ID);
  form.adapterType = static_cast<int>(SendDlgItemMessageW(window, IDC_EEPROM_ADAPTER_TYPE, CB_GETCURSEL, 0, 0));
  form.connectionType = static_cast<int>(SendDlgItemMessageW(window, IDC_EEPROM_CONNECTION_TYPE, CB_GETCURSEL, 0, 0));
}

// form.Advanced() runs first so that WordRows holds the names and values before they are copied
// into the cells. The operator fields are then disabled, and the window grows from
// EEPROM_UPPER_AREA_HEIGHT (183) to 383 dialog units.
void Advanced(HWND window, EEPROMDialog& form) {
  form.Advanced();
  for (int id : kFields) EnableWindow(GetDlgItem(window, id), FALSE);
  const HWND list = GetDlgItem(window, IDC_EEPROM_WORDS);
  for (int w = 0; w < ei::kWordCount; ++w) {
    const EEPROMDialog::WordRow& row = form.WordRows()[static_cast<size_t>(w)];
    SetListCell(list, w, 1, row.name);
    SetListCell(list, w, 2, row.value);
  }
  ShowDownTo(window, 383);
}

INT_PTR CALLBACK EepromProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until WM_INITDIALOG stores it, DWLP_USER holds nothing and `state` is null; only WM_INITDIALOG
  // sets it, from lParam.
  auto* state = reinterpret_cast<EepromWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      state = reinterpret_cast<EepromWindow*>(lParam);
      // While the dialog is up, the form's messages are shown over it rather than over the main
      // window.
      ShowMessagesOver(window, state->form.messages);
      FillChoices(window, IDC_EEPROM_ADAPTER_TYPE, ei::kNicTypeCount, ei::NicTypeName);
      FillChoices(window, IDC_EEPROM_CONNECTION_TYPE, ei::kConnectionTypeCount, ei::ConnectionTypeName);
      SetUpWordList(window, state->form);
      EnableWindow(GetDlgItem(window, IDC_EEPROM_VIRTUAL_ADDRESS), state->form.VirtualAddressEnabled());
      ShowFields(window, state->form);
      ShowDownTo(window, EEPROM_UPPER_AREA_HEIGHT);  // the collapsed state
      // TRUE lets the dialog manager put the focus on its default control.
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_EEPROM_ADVANCED:
          // Runs only once: a click on a dialog that is already expanded does nothing.
          if (!state->form.Expanded()) Advanced(window, state->form);
          return TRUE;
        case IDOK:
          // The controls go into the form before OK's logic runs, so it sees what the operator
          // typed. When it answers false the dialog stays open with the operator's entries.
          TakeFields(window, state->form);
          // An empty `program` falls back to the form's own Ok().
          if (state->program ? state->program() : state->form.Ok()) EndDialog(window, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int RunEepromWindow(HWND owner, EEPROMDialog& form, const std::function<bool()>& program) {
  EepromWindow state{form, program};
  return static_cast<int>(DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_EEPROM), owner, EepromProc,
                                          reinterpret_cast<LPARAM>(&state)));
}

// The form is built, its messages are routed over `owner`, and it is initialised before the window
// opens, so WM_INITDIALOG finds the fields already read from the card.
void ShowEepromDialog(HWND owner, MainDialog& mainDialog, PCI_Card& card) {
  EEPROMDialog form(card);
  ShowMessagesOver(owner, form.messages);
  form.choosePort = [owner](int port) { return ChoosePort(owner, port); };
  form.Initialise();
  // OK programs as `eeprom program` does: backup first, read back after; what
  // was done goes to the results.
  GuardedEepromOk ok(form, card);
  // The lambda takes `ok` and `mainDialog` by reference; that works because RunEepromWindow is
  // modal and returns before either goes.
  RunEepromWindow(owner, form, [&] {
    // The window that is active while OK runs, so that confirmations are asked over it rather than
    // over `owner`; `confirm` is set again on each press.
    const HWND window = GetActiveWindow();
    ok.confirm = [window](const DialogMessage& question) { return AskQuestion(window, question); };
    const bool programmed = ok.Run();
    // The log lines are appended whether or not programming succeeded, so a refused or failed
    // attempt also reaches the results.
    for (const std::string& line : ok.LogLines()) mainDialog.Log().Append(line);
    return programmed;
  });
}

}  // namespace wingui
