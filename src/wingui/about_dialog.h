#pragma once
#include <windows.h>

namespace wingui {

// "About", modally: the program's name and version; OK closes it.
void ShowAboutDialog(HWND owner);

}  // namespace wingui
