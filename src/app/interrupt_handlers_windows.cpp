#include "app/interrupt_handlers.h"

#include <csignal>

// The C runtime's signals: Ctrl-C and Ctrl-Break arrive as SIGINT (on a thread
// of their own); SIGTERM only from raise(). The runtime puts SIG_DFL back
// before it calls a handler, so a second Ctrl-C would end the process: the
// handler is reached through one that installs itself again first.
namespace {
InterruptHandlers::Handler current = nullptr;

extern "C" void Reinstalling(int signal) {
  std::signal(signal, Reinstalling);
  if (const InterruptHandlers::Handler handler = current) handler(signal);
}
}  // namespace

struct InterruptHandlers::Saved {
  Handler interrupt = SIG_DFL;
  Handler terminate = SIG_DFL;
  Handler current = nullptr;
};

InterruptHandlers::InterruptHandlers(Handler handler) : saved_(std::make_unique<Saved>()) {
  saved_->current = current;
  current = handler;
  saved_->interrupt = std::signal(SIGINT, Reinstalling);
  saved_->terminate = std::signal(SIGTERM, Reinstalling);
}

InterruptHandlers::~InterruptHandlers() {
  std::signal(SIGINT, saved_->interrupt);
  std::signal(SIGTERM, saved_->terminate);
  current = saved_->current;
}
