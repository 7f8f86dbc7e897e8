#include "dialog_operator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "wingui/message_box.h"
#include "wingui/text.h"

namespace {
struct Search {
  std::wstring caption;
  bool any = false;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (!IsWindowVisible(window) || std::wstring(className) != L"#32770") return TRUE;
  wchar_t caption[128] = {};
  GetWindowTextW(window, caption, 128);
  if (search->any || caption == search->caption) search->found.push_back(window);
  return TRUE;
}
}  // namespace

std::vector<HWND> DialogOperator::Dialogs(const std::string& caption) const {
  Search search{wingui::Wide(caption), caption.empty(), {}};
  EnumThreadWindows(windowThread_, CollectDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND DialogOperator::WaitForDialog(const std::string& caption, int millis) const {
  HWND found = nullptr;
  WaitUntil([&] {
    const std::vector<HWND> dialogs = Dialogs(caption);
    found = dialogs.empty() ? nullptr : dialogs.front();
    return found != nullptr;
  }, millis);
  return found;
}

bool DialogOperator::WaitUntilGone(const std::string& caption, int millis) const {
  return WaitUntil([&] { return Dialogs(caption).empty(); }, millis);
}

bool DialogOperator::WaitUntil(const std::function<bool()>& done, int millis) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string DialogOperator::Text(HWND dialog, int id) { return wingui::ControlText(dialog, id); }

void DialogOperator::Focus(HWND dialog, int id) {
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(dialog, id)), TRUE);
}

void DialogOperator::Type(HWND dialog, int id, const std::string& text) {
  Focus(dialog, id);
  SendMessageW(Control(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wingui::Wide(text).c_str()));
}

void DialogOperator::Click(HWND dialog, int id) { SendMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

void DialogOperator::ClickLater(HWND dialog, int id) { PostMessageW(Control(dialog, id), BM_CLICK, 0, 0); }

bool DialogOperator::Checked(HWND dialog, int id) {
  return SendMessageW(Control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool DialogOperator::Enabled(HWND dialog, int id) { return IsWindowEnabled(Control(dialog, id)) != FALSE; }

void DialogOperator::CloseEverything() const {
  for (int round = 0; round < 20; ++round) {
    const std::vector<HWND> open = Dialogs("");
    if (open.empty()) return;
    for (HWND dialog : open) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void RunWithOperator(const std::function<void()>& showDialog, const std::function<void(DialogOperator&)>& script,
                     std::vector<DialogMessage>* boxes, bool answer) {
  wingui::messageHook = [boxes, answer](const DialogMessage& message) {
    if (boxes != nullptr) boxes->push_back(message);
    return answer;
  };
  DialogOperator person(GetCurrentThreadId());
  std::thread operatorThread([&] {
    script(person);
    person.CloseEverything();
  });
  showDialog();
  operatorThread.join();
  wingui::messageHook = nullptr;
}
