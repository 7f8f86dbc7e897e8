// The message boxes as the window program shows them, for the dialogs' tests
// until the program's own land with its frame.
#include "wingui/message_box.h"

#include <string>

namespace wingui {

std::function<bool(const DialogMessage&)> messageHook;

namespace {
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}
}  // namespace

void ShowMessage(HWND owner, const DialogMessage& message) {
  if (messageHook) {
    messageHook(message);
    return;
  }
  MessageBoxW(owner, Wide(message.text).c_str(), Wide(message.caption).c_str(), MB_OK | MB_ICONWARNING);
}

bool AskQuestion(HWND owner, const DialogMessage& question) {
  if (messageHook) return messageHook(question);
  return MessageBoxW(owner, Wide(question.text).c_str(), Wide(question.caption).c_str(),
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

void ShowMessagesOver(HWND owner, DialogMessages& messages) {
  messages.show = [owner](const DialogMessage& message) { ShowMessage(owner, message); };
}

}  // namespace wingui
