#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dialog_message.h"

namespace wingui {

// A dialog's long work (sending frames, serving echoes) on a thread of its own
// while the dialog is shown, as the window program runs its commands: the
// window repaints and its buttons answer meanwhile. The form is touched only
// under the poller's lock, by the poller and by the window alike.
class FormPoller {
 public:
  // `poll` runs under the lock, turn after turn; when it answers false (no
  // work) the poller rests `idleMilliseconds` before the next turn.
  FormPoller(std::function<bool()> poll, int idleMilliseconds);
  ~FormPoller();
  FormPoller(const FormPoller&) = delete;
  FormPoller& operator=(const FormPoller&) = delete;

  // Ends the polling; the form is the window's alone afterwards.
  void Stop();

  // Runs `call` under the lock. Messages the form shows meanwhile are shown
  // over `owner` once the lock is let go: a message box runs a message loop,
  // whose timer would otherwise wait for the lock its own thread holds.
  void Call(const std::function<void()>& call, DialogMessages& messages, HWND owner);
  // Runs `call` under the lock (reading the form for the window).
  void Read(const std::function<void()>& call);

 private:
  void Run();

  std::function<bool()> poll_;
  int idleMilliseconds_;
  std::mutex mutex_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace wingui
