#pragma once
#include <windows.h>

#include <functional>

#include "app/dialog_message.h"

namespace wingui {

// Shows a dialog's message box: its caption and text, with the icon the
// caption calls for, and waits for OK.
void ShowMessage(HWND owner, const DialogMessage& message);

// Asks a Yes/No question in a message box; true for Yes. No is the default
// button and what Escape answers.
bool AskQuestion(HWND owner, const DialogMessage& question);

// Routes a plain dialog's messages to message boxes over `owner`.
void ShowMessagesOver(HWND owner, DialogMessages& messages);

// For scripted runs (the Wine tests): when set, every box is handed here
// instead of waiting for an operator; its answer is a question's (true: Yes).
extern std::function<bool(const DialogMessage&)> messageHook;

}  // namespace wingui
