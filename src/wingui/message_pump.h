#pragma once
#include <windows.h>

#include <functional>

namespace wingui {

// Dispatches this thread's window messages, dialog keys included, until
// `done` answers true or `milliseconds` have passed; answers `done`'s last
// answer. For scripted runs of the windows (the Wine tests, the pictures).
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds);
// Dispatches messages for `milliseconds`.
void PumpFor(DWORD milliseconds);

}  // namespace wingui
