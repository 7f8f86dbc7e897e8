#pragma once
#include <optional>

#include "app/interrupt_handlers.h"

// Ctrl-C and termination (SIGINT, SIGTERM) held back while a step that must
// not be cut in half runs: a board's EEPROM being rewritten, an address being
// taken from a pool. A signal that arrives meanwhile is noted and takes effect
// once the last hold ends, under the handling that was there before (the
// default ends the process; a command's own stop handler ends its loop).
// Holds nest, also across threads; only a kill that cannot be caught
// (SIGKILL, a power cut) gets through.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

  // The signal noted since the outermost hold began; 0 when none came.
  static int Pending();
};
