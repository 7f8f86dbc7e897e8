#include "app/held_interrupts.h"

#include <csignal>
#include <mutex>

namespace {

volatile std::sig_atomic_t pendingSignal = 0;
extern "C" void NoteSignal(int signal) { pendingSignal = signal; }

std::mutex mutex;
int depth = 0;
std::optional<InterruptHandlers> installed;

}  // namespace

HeldInterrupts::HeldInterrupts() {
  std::lock_guard<std::mutex> lock(mutex);
  if (depth++ == 0) {
    pendingSignal = 0;
    installed.emplace(NoteSignal);
  }
}

HeldInterrupts::~HeldInterrupts() {
  int signal = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (--depth != 0) return;
    installed.reset();
    signal = pendingSignal;
    pendingSignal = 0;
  }
  // Under the earlier handling again: it acts on the signal as if it came now.
  if (signal != 0) std::raise(signal);
}

int HeldInterrupts::Pending() { return pendingSignal; }
