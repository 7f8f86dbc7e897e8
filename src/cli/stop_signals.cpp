#include "cli/stop_signals.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }

// A request from before this scope does not count.
InterruptHandlers::Handler Cleared() {
  stopRequested = 0;
  return RequestStop;
}
}  // namespace

StopSignals::StopSignals() : handlers_(Cleared()) {}

bool StopSignals::Requested() { return stopRequested != 0; }
