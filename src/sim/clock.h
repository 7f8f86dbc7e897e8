#pragma once
#include <cstdint>

namespace sim {

// Time of the simulated machine. Both clocks run with real time plus the time that
// has been skipped, so sleeps cost nothing while real-time polling still works.
// A manual clock freezes the real part at construction: it moves only by skip(),
// which makes device timing in tests exact.
//
// Skipping is only honest while the whole world is inside the process and
// nobody watches the time. Whoever is on the other side in real time (a peer
// beyond a wire that leaves the process, a person who gave a duration or reads
// a rate) holds the clock to real time: while any hold is taken, waits really
// wait and bus cycles cost what they take. A manual clock belongs to a test
// and always skips.
class Clock {
 public:
  enum class Mode { Real, Manual };

  explicit Clock(Mode mode = Mode::Real);

  Mode mode() const { return mode_; }

  // Monotonic time in microseconds (arbitrary epoch).
  uint64_t monotonicMicros() const;
  // Wall-clock time in microseconds since the Unix epoch.
  int64_t wallMicros() const;
  // Wall-clock time in whole seconds (rounded down).
  int64_t wallSeconds() const;

  // Advances both clocks whatever the holds; only the machine should call this
  // directly, so that devices see the jump (Machine::skip).
  void skip(uint64_t micros) { skipped_ += micros; }
  uint64_t skipped() const { return skipped_; }

  // Whether waits may skip now.
  bool skips() const { return mode_ == Mode::Manual || realTimeHolds_ == 0; }
  // A wait of `micros`: a skip where the clock skips, else real time spent
  // (below a millisecond spinning, since a sleep would oversleep by far more).
  void wait(uint64_t micros);
  // Holds are counted: the clock skips again when the last one is released.
  void holdRealTime() { ++realTimeHolds_; }
  void releaseRealTime();

 private:
  Mode mode_;
  uint64_t frozenMonotonic_ = 0;
  int64_t frozenWall_ = 0;
  uint64_t skipped_ = 0;
  unsigned realTimeHolds_ = 0;
};

// Holds a clock to real time for as long as it lives.
class RealTimeHold {
 public:
  explicit RealTimeHold(Clock& clock) : clock_(clock) { clock_.holdRealTime(); }
  ~RealTimeHold() { clock_.releaseRealTime(); }
  RealTimeHold(const RealTimeHold&) = delete;
  RealTimeHold& operator=(const RealTimeHold&) = delete;

 private:
  Clock& clock_;
};

}  // namespace sim
