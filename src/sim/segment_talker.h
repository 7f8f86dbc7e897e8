#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sim {

// A second station on a shared segment that talks on its own schedule: a
// frame of `length` bytes to and from `address` every `periodNanos`, which
// half-duplex senders must defer to and may collide with. After a collision
// it backs off as every station does (truncated binary exponential backoff)
// with its own random numbers, seeded the same every run so that a bench
// behaves the same every time.
//
// A station set to full duplex on this half-duplex wire (a duplex mismatch,
// common in the field) sends on its schedule without listening or ever
// noticing a collision: it breaks into a half-duplex sender's frame (late
// collisions), its frame runs on through the jam and it never backs off, so
// a sender that keeps meeting it gives its frame up after 16 attempts.
class SegmentTalker {
 public:
  using Mac = std::array<uint8_t, 6>;

  SegmentTalker(const Mac& address, uint64_t periodNanos, size_t length, bool fullDuplex = false);

  const Mac& address() const { return address_; }
  uint64_t periodNanos() const { return periodNanos_; }
  size_t length() const { return frame_.size(); }
  const std::vector<uint8_t>& frame() const { return frame_; }
  bool fullDuplex() const { return fullDuplex_; }

  // Its schedule starts a period after `nowNanos`.
  void start(uint64_t nowNanos);
  // When its next frame wants the wire (it may have to wait for it).
  uint64_t nextNanos() const { return next_; }
  // Its frame went out: the next one is due a period after this one was.
  void sent();
  // Its frame collided; it waits its backoff after the wire is free at `freeNanos`.
  void collided(uint64_t freeNanos, uint64_t slotNanos);

  // Slots a station waits after its n-th collision of one frame: a random
  // number below 2^min(n, 10).
  static uint64_t BackoffSlots(unsigned collisions, std::minstd_rand& random);

 private:
  Mac address_;
  uint64_t periodNanos_;
  std::vector<uint8_t> frame_;
  bool fullDuplex_;
  uint64_t next_ = 0;
  uint64_t scheduled_ = 0;  // its period's start, whatever waiting came after
  unsigned collisions_ = 0;
  std::minstd_rand random_;
};

}  // namespace sim
