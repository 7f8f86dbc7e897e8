/*
 * Implements host_time with the standard steady clock, time() and thread sleeps, so every delay
 * really waits.
 */
#include "platform/host/host_time.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace host_time {

void DelayMicroseconds(uint32_t microseconds) {
  if (microseconds >= 1000) {
    // For example, 1500 µs rounds up to (1500 + 999) / 1000 = 2 ms, while 999 µs stays below and
    // busy-waits.
    SleepMilliseconds((microseconds + 999) / 1000);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  // Spins on steady_clock so that a wall-clock change cannot end the wait early or late.
  while (std::chrono::steady_clock::now() < end) {
  }
}

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int64_t WallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

uint64_t MonotonicMicroseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace host_time
