#pragma once
#include <windows.h>

#include <string>

namespace wingui {

// The few list-view operations the dialogs use, with UTF-8 texts.
void AddListColumn(HWND list, int index, const std::string& heading, int width);
// Appends a row whose first cell is `text`; answers its index.
int AppendListRow(HWND list, const std::string& text, LPARAM data = 0);
void SetListCell(HWND list, int row, int column, const std::string& text);
std::string ListCell(HWND list, int row, int column);
// The width the list needs for `text` in its font.
int ListTextWidth(HWND list, const std::string& text);
// The first selected row; -1 for none.
int SelectedListRow(HWND list);

}  // namespace wingui
