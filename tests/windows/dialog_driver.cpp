#include "dialog_driver.h"

#include <commctrl.h>

#include <algorithm>

#include "wingui/text.h"

namespace dialog_driver {

namespace {

struct Pending {
  std::function<void(HWND)> drive;
  std::vector<HWND> known;
  UINT_PTR timer = 0;
};
Pending pending;

BOOL CALLBACK Remember(HWND window, LPARAM) {
  pending.known.push_back(window);
  return TRUE;
}

BOOL CALLBACK FindNew(HWND window, LPARAM found) {
  if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  if (std::find(pending.known.begin(), pending.known.end(), window) != pending.known.end()) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindNew, reinterpret_cast<LPARAM>(&found));
  if (found == nullptr) return;
  KillTimer(nullptr, pending.timer);
  pending.timer = 0;
  auto drive = std::move(pending.drive);
  drive(found);  // may wait for the next dialog already
  if (IsWindow(found)) PostMessageW(found, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

void WhenDialogOpens(std::function<void(HWND)> drive) {
  if (pending.timer != 0) KillTimer(nullptr, pending.timer);
  pending = Pending{};
  pending.drive = std::move(drive);
  EnumThreadWindows(GetCurrentThreadId(), Remember, 0);
  pending.timer = SetTimer(nullptr, 0, 30, Tick);
}

void StopDriving() {
  if (pending.timer != 0) KillTimer(nullptr, pending.timer);
  pending.timer = 0;
}

void Click(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::vector<std::string> ListBoxLines(HWND dialog, int id) {
  const HWND list = GetDlgItem(dialog, id);
  std::vector<std::string> lines;
  const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    lines.push_back(wingui::Narrow(text));
  }
  return lines;
}

std::vector<std::vector<std::string>> ListViewRows(HWND dialog, int id) {
  const HWND list = GetDlgItem(dialog, id);
  const int columns = Header_GetItemCount(ListView_GetHeader(list));
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < ListView_GetItemCount(list); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      wchar_t text[256] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.pszText = text;
      item.cchTextMax = 256;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
      row.push_back(wingui::Narrow(text));
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> ListViewSelection(HWND dialog, int id) {
  const HWND list = GetDlgItem(dialog, id);
  std::vector<int> rows;
  for (int r = ListView_GetNextItem(list, -1, LVNI_SELECTED); r >= 0; r = ListView_GetNextItem(list, r, LVNI_SELECTED))
    rows.push_back(r);
  return rows;
}

void SelectListViewRows(HWND dialog, int id, const std::vector<int>& rows) {
  const HWND list = GetDlgItem(dialog, id);
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
  for (int r : rows) ListView_SetItemState(list, r, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

std::string WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return wingui::Narrow(text);
}

}  // namespace dialog_driver
