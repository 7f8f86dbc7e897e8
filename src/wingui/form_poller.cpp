/*
 * Runs a poll function turn after turn on its own thread, under a mutex that the window thread
 * also takes for Call and Read. The thread starts in the constructor, so poll_, idleMilliseconds_,
 * mutex_ and stop_ must exist first, which their declaration before thread_ ensures. Call holds
 * back the form's messages until the lock is let go.
 */
#include "wingui/form_poller.h"

#include <chrono>
#include <vector>

#include "wingui/message_box.h"

namespace wingui {

FormPoller::FormPoller(std::function<bool()> poll, int idleMilliseconds)
    : poll_(std::move(poll)), idleMilliseconds_(idleMilliseconds), thread_([this] { Run(); }) {}

FormPoller::~FormPoller() { Stop(); }

void FormPoller::Stop() {
  // stop_ is checked at the top of each turn, so Stop waits at most for the current poll and its
  // rest. A second Stop, such as the destructor's, finds the thread no longer joinable.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FormPoller::Run() {
  while (!stop_) {
    bool worked = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      worked = poll_();
    }
    // A lock is not fair: the window, waiting for it, gets its turn here.
    if (worked)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(idleMilliseconds_));
  }
}

void FormPoller::Call(const std::function<void()>& call, DialogMessages& messages, HWND owner) {
  std::vector<DialogMessage> shown;
  // The form's own `show` is set aside and replaced by a collector for as long as the lock is
  // held.
  auto show = std::move(messages.show);
  messages.show = [&shown](const DialogMessage& message) { shown.push_back(message); };
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    call();
  }
  // It is restored before anything is shown; with no `show` set, each message goes to a plain box
  // over `owner`.
  messages.show = std::move(show);
  for (const DialogMessage& message : shown)
    if (messages.show) messages.show(message);
    else
      ShowMessage(owner, message);
}

void FormPoller::Read(const std::function<void()>& call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  call();
}

}  // namespace wingui
