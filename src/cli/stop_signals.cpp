#include "cli/stop_signals.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) { stopRequested = 1; }
}  // namespace

StopSignals::StopSignals() {
  stopRequested = 0;
  struct sigaction action = {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &savedInt_);
  sigaction(SIGTERM, &action, &savedTerm_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &savedInt_, nullptr);
  sigaction(SIGTERM, &savedTerm_, nullptr);
}

bool StopSignals::Requested() { return stopRequested != 0; }
