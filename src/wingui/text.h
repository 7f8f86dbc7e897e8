#pragma once
#include <windows.h>

#include <string>

// The application layer's texts are UTF-8; the window program speaks to
// Windows in UTF-16.
namespace wingui {

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// A control's text, by its ID in `dialog`.
void SetControlText(HWND dialog, int id, const std::string& text);
std::string ControlText(HWND dialog, int id);

}  // namespace wingui
