#pragma once
#include <windows.h>

#include <string>

namespace wingui {

// The program's texts are UTF-8; Windows' controls take UTF-16. These move a
// text between the two at a control, so that a path with non-ASCII letters
// shows as it is.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

std::string WindowText(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& text);
std::string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::string& text);
// The text is set only when it differs, so that a field refreshed often does
// not flicker or lose the operator's selection in it.
void SetItemTextIfChanged(HWND dialog, int id, const std::string& text);

}  // namespace wingui
