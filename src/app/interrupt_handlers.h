#pragma once
#include <memory>

// Ctrl-C and termination requests (SIGINT, SIGTERM) go to a handler of the
// program's for as long as an object of this class lives; the earlier
// handling comes back after. One implementation per system
// (interrupt_handlers_posix.cpp, interrupt_handlers_windows.cpp).
class InterruptHandlers {
 public:
  using Handler = void (*)(int);
  explicit InterruptHandlers(Handler handler);
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};
