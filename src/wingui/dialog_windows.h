#pragma once
#include <windows.h>

#include <functional>

class CardSettings;
class EchoServerDialog;
class EEPROMDialog;
class FlashViewer;
class PortSelectDialog;
class RegistersDialog;
class SendRecvDialog;

namespace wingui {

// The dialog windows over their forms (the plain classes under app/ and
// net/), each run modally from its resource template. The forms are ready
// when a window opens (initialised, their engines open) and the callers take
// what the operator did from them afterwards; the windows only move data
// between their controls and the forms.

// The module whose resources hold the dialog templates: the program's own.
inline HINSTANCE DialogModule() { return GetModuleHandleW(nullptr); }

// Answers IDOK or IDCANCEL.
int RunPortSelectWindow(HWND owner, PortSelectDialog& form);
// `program` runs OK once the controls are taken over; true closes the window
// with IDOK. Answers IDOK or IDCANCEL.
int RunEepromWindow(HWND owner, EEPROMDialog& form, const std::function<bool()>& program);
void RunRegistersWindow(HWND owner, RegistersDialog& form);
void RunCardSettingsWindow(HWND owner, CardSettings& form);
void RunFlashViewerWindow(HWND owner, FlashViewer& form);
// The echo loop runs on a thread of its own while the window is shown; "Done"
// ends it and closes the form's engine.
void RunEchoServerWindow(HWND owner, EchoServerDialog& form);
// Sending and receiving run on a thread of its own while the window is shown;
// the caller closes the form's engine afterwards.
void RunSendRecvWindow(HWND owner, SendRecvDialog& form);

}  // namespace wingui
