#pragma once
#include <cstdint>

// Time on the host, for backends whose device runs in real time (QEMU now,
// hardware later): every delay really waits.
namespace host_time {

// Below one millisecond a busy-wait of exactly that long (a sleep would
// oversleep by far more); from one millisecond up a sleep of whole
// milliseconds, rounded up.
void DelayMicroseconds(uint32_t microseconds);
void SleepMilliseconds(uint32_t milliseconds);
// Wall-clock time in whole seconds since the epoch.
int64_t WallClockSeconds();
// Monotonic time in microseconds (steady, never jumps with the wall clock).
uint64_t MonotonicMicroseconds();

}  // namespace host_time
