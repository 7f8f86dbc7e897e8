// "Flash Memory Viewer" over FlashViewer: the dump list, "<" and ">", the
// address field moving the view as it is typed in, and "Program" (no action).
#include <memory>

#include "app/flash_viewer.h"
#include "wingui/control_text.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/fixed_font.h"
#include "wingui/flash_viewer_ids.h"
#include "wingui/message_box.h"
#include "wingui/text.h"

namespace wingui {

namespace {

// The font is owned here, so it is deleted when RunFlashViewerWindow returns, after the dialog and
// its dump list are gone.
struct FlashViewerWindow {
  FlashViewer& form;
  std::unique_ptr<FixedFont> font;
  bool showing = false;  // the window itself is changing the address field
};

void ShowPage(HWND window, FlashViewerWindow& state) {
  const HWND dump = GetDlgItem(window, IDC_FLASH_DUMP);
  // Redraw is turned off while the list is refilled so that each added line does not repaint;
  // InvalidateRect below repaints it once.
  SendMessageW(dump, WM_SETREDRAW, FALSE, 0);
  SendMessageW(dump, LB_RESETCONTENT, 0, 0);
  for (const std::string& line : state.form.Lines())
    SendMessageW(dump, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
  SendMessageW(dump, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(dump, nullptr, TRUE);
  // The field keeps the operator's own text while it has the focus.
  if (!state.form.AddressFieldFocused()) {
    // The flag is raised around the change so that the EN_CHANGE this text causes is not taken as
    // the operator typing; otherwise TypeAddress and ShowPage would keep feeding each other.
    state.showing = true;
    SetControlTextIfChanged(window, IDC_FLASH_ADDRESS, state.form.AddressText());
    state.showing = false;
  }
}

INT_PTR CALLBACK FlashViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<FlashViewerWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      state = reinterpret_cast<FlashViewerWindow*>(lParam);
      ShowMessagesOver(window, state->form.messages);
      state->font = std::make_unique<FixedFont>(window);
      // The font is set before ShowPage fills the list, so the first page already lines up.
      state->font->SetOn(GetDlgItem(window, IDC_FLASH_DUMP));
      ShowPage(window, *state);
      // The focus starts on "Close", not in the address field.
      SetFocus(GetDlgItem(window, IDCANCEL));
      // FALSE because the focus has been placed by hand.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_FLASH_PREVIOUS:
          state->form.Previous();
          ShowPage(window, *state);
          return TRUE;
        case IDC_FLASH_NEXT:
          state->form.Next();
          ShowPage(window, *state);
          return TRUE;
        case IDC_FLASH_PROGRAM:
          // Program does not move the view, so the page is not redrawn.
          state->form.Program();
          return TRUE;
        case IDC_FLASH_ADDRESS:
          // Only the operator's edits move the view: each keystroke goes to the form and the page
          // follows at once.
          if (HIWORD(wParam) == EN_CHANGE && !state->showing) {
            state->form.TypeAddress(ControlText(window, IDC_FLASH_ADDRESS));
            ShowPage(window, *state);
          } else if (HIWORD(wParam) == EN_KILLFOCUS && state->form.AddressFieldFocused()) {
            state->form.LeaveAddressField();
            ShowPage(window, *state);
          }
          return TRUE;
        case IDOK:
        case IDCANCEL:
          // Enter and Close alike end the viewer with IDCANCEL; it has no result to return.
          EndDialog(window, IDCANCEL);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunFlashViewerWindow(HWND owner, FlashViewer& form) {
  FlashViewerWindow state{form, nullptr};
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_FLASH_VIEWER), owner, FlashViewerProc,
                  reinterpret_cast<LPARAM>(&state));
}

// The viewer was opened by its caller, so its first page is ready when the window shows it.
void ShowFlashViewerDialog(HWND owner, FlashViewer& viewer) { RunFlashViewerWindow(owner, viewer); }

}  // namespace wingui
