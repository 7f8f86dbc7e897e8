#pragma once
#include "app/interrupt_handlers.h"

// Ctrl-C and termination end a running command's loop instead of the process,
// for as long as an object of this class lives.
class StopSignals {
 public:
  StopSignals();

  static bool Requested();

 private:
  InterruptHandlers handlers_;
};
