/*
 * Shows dialog messages and Yes/No questions as Windows message boxes, with the icon picked from
 * the caption. When messageHook is set, every box goes to the hook instead and nothing waits on
 * screen. ShowMessagesOver binds a DialogMessages' show callback to ShowMessage over one owner.
 */
#include "wingui/message_box.h"

#include "wingui/text.h"

namespace wingui {

std::function<bool(const DialogMessage&)> messageHook;

namespace {
// The icon a caption calls for: information, an error, or a warning.
UINT IconFor(const std::string& caption) {
  if (caption == "Important Information") return MB_ICONINFORMATION;
  if (caption == "Error" || caption == "Orvane Diagnostics") return MB_ICONERROR;
  return MB_ICONWARNING;
}
}  // namespace

void ShowMessage(HWND owner, const DialogMessage& message) {
  if (messageHook) {
    messageHook(message);
    return;
  }
  MessageBoxW(owner, Wide(message.text).c_str(), Wide(message.caption).c_str(), MB_OK | IconFor(message.caption));
}

bool AskQuestion(HWND owner, const DialogMessage& question) {
  // The hook's answer stands for Yes (true) or No.
  if (messageHook) return messageHook(question);
  return MessageBoxW(owner, Wide(question.text).c_str(), Wide(question.caption).c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

void ShowMessagesOver(HWND owner, DialogMessages& messages) {
  messages.show = [owner](const DialogMessage& message) { ShowMessage(owner, message); };
}

}  // namespace wingui
