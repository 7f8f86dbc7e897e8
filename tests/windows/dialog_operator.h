#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/dialog_message.h"

// An operator at the dialogs: a thread of its own that finds a dialog of the
// window thread by its caption and works its controls by their IDs with the
// messages Windows itself sends them (WM_SETTEXT, BM_CLICK, WM_NEXTDLGCTL,
// LB_SETCURSEL ...), as a person with a mouse and keyboard would cause them.
class DialogOperator {
 public:
  explicit DialogOperator(DWORD windowThread) : windowThread_(windowThread) {}

  // The visible dialog with this caption; null when none came within `millis`.
  HWND WaitForDialog(const std::string& caption, int millis = 10000) const;
  // True once no visible dialog with this caption is left.
  bool WaitUntilGone(const std::string& caption, int millis = 10000) const;
  // Waits until `done` or `millis` have passed; true for done.
  static bool WaitUntil(const std::function<bool()>& done, int millis = 10000);

  static HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }
  static std::string Text(HWND dialog, int id);
  // Types `text` over the control's text: the focus moves to it first.
  static void Type(HWND dialog, int id, const std::string& text);
  // Moves the focus to the control, as a click or Tab into it does.
  static void Focus(HWND dialog, int id);
  // A mouse click on a button; answers once the window has handled it.
  static void Click(HWND dialog, int id);
  // The click handed over without waiting for it to be handled (it may
  // open a modal window).
  static void ClickLater(HWND dialog, int id);
  static bool Checked(HWND dialog, int id);
  static bool Enabled(HWND dialog, int id);

  // Closes every dialog still open on the window thread, so that a failed
  // script does not leave the test waiting for ever.
  void CloseEverything() const;

 private:
  std::vector<HWND> Dialogs(const std::string& caption) const;
  DWORD windowThread_;
};

// Runs `showDialog` on this thread (the window thread) while `script` works it
// as the operator; answers when both are done. Message boxes go to `boxes`,
// each answered with `answer` (true: Yes).
void RunWithOperator(const std::function<void()>& showDialog,
                     const std::function<void(DialogOperator&)>& script,
                     std::vector<DialogMessage>* boxes = nullptr, bool answer = false);
