#include "app/interrupt_handlers.h"

#include <csignal>

// The C runtime's signals: Ctrl-C and Ctrl-Break arrive as SIGINT (on a thread
// of their own); SIGTERM only from raise().
struct InterruptHandlers::Saved {
  Handler interrupt = SIG_DFL;
  Handler terminate = SIG_DFL;
};

InterruptHandlers::InterruptHandlers(Handler handler) : saved_(std::make_unique<Saved>()) {
  saved_->interrupt = std::signal(SIGINT, handler);
  saved_->terminate = std::signal(SIGTERM, handler);
}

InterruptHandlers::~InterruptHandlers() {
  std::signal(SIGINT, saved_->interrupt);
  std::signal(SIGTERM, saved_->terminate);
}
