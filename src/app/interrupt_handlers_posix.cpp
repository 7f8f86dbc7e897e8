#include "app/interrupt_handlers.h"

#include <csignal>

// sigaction without SA_RESTART: a blocking call returns early with EINTR, so
// the program's loops see the request at once.
struct InterruptHandlers::Saved {
  struct sigaction interrupt = {};
  struct sigaction terminate = {};
};

InterruptHandlers::InterruptHandlers(Handler handler) : saved_(std::make_unique<Saved>()) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &saved_->interrupt);
  sigaction(SIGTERM, &action, &saved_->terminate);
}

InterruptHandlers::~InterruptHandlers() {
  sigaction(SIGINT, &saved_->interrupt, nullptr);
  sigaction(SIGTERM, &saved_->terminate, nullptr);
}
