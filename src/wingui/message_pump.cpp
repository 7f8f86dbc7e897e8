/*
 * Runs a message loop on the calling thread until a condition holds or a deadline passes, routing
 * keyboard input through each message's top-level dialog.
 */
#include "wingui/message_pump.h"

#include <algorithm>

namespace wingui {

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // Waits at most 20 ms, so done is rechecked even without messages.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 20)), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      const HWND top = GetAncestor(message.hwnd, GA_ROOT);
      if (top != nullptr && IsDialogMessageW(top, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void PumpFor(DWORD milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  // The 100 ms margin lets the inner deadline, not PumpUntil's, end the loop.
  PumpUntil([end] { return GetTickCount64() >= end; }, milliseconds + 100);
}

}  // namespace wingui
