#pragma once
#include <windows.h>

#include <string>

namespace wingui {

// A control's text set only when it differs, so that a field refreshed
// several times a second neither flickers nor loses the operator's selection.
void SetControlTextIfChanged(HWND dialog, int id, const std::string& text);

}  // namespace wingui
