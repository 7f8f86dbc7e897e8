#pragma once
#include <windows.h>

class DefaultBusDialog;

namespace wingui {

// "Startup Parameters" over `form`, modally. OK takes the choice and the two
// boxes into the form; closed any other way, the form stays as it was.
void RunStartupDialog(HWND owner, DefaultBusDialog& form);

}  // namespace wingui
