#pragma once
#include <csignal>

// Ctrl-C and termination end a running command's loop instead of the process,
// for as long as an object of this class lives.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  static bool Requested();

 private:
  struct sigaction savedInt_ = {};
  struct sigaction savedTerm_ = {};
};
