/*
 * Wraps the list-view messages the dialogs use, converting UTF-8 to wide text and back. Each
 * wrapper builds a wide copy that lives only for the SendMessageW it is passed to; the list view
 * keeps its own copy of the text.
 */
#include "wingui/list_view.h"

#include <windows.h>
// (commctrl.h needs windows.h before it)
#include <commctrl.h>

#include <vector>

#include "wingui/text.h"

namespace wingui {

void AddListColumn(HWND list, int index, const std::string& heading, int width) {
  std::wstring text = Wide(heading);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = text.data();
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

int AppendListRow(HWND list, const std::string& text, LPARAM data) {
  std::wstring wide = Wide(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // The index is the current row count, so the row goes at the end.
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = wide.data();
  item.lParam = data;
  // Answers the new row's index, or -1 if the insert fails.
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetListCell(HWND list, int row, int column, const std::string& text) {
  std::wstring wide = Wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string ListCell(HWND list, int row, int column) {
  // Text longer than 511 characters comes back cut short.
  std::vector<wchar_t> buffer(512);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer.data();
  item.cchTextMax = static_cast<int>(buffer.size());
  const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  // `length` is the number of characters LVM_GETITEMTEXTW copied, so the string stops there rather
  // than at the buffer's end.
  return Narrow(std::wstring(buffer.data(), static_cast<size_t>(length)));
}

int ListTextWidth(HWND list, const std::string& text) {
  const std::wstring wide = Wide(text);
  return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int SelectedListRow(HWND list) {
  // Starting from -1 searches from the first row.
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

}  // namespace wingui
