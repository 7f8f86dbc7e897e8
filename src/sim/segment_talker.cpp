#include "sim/segment_talker.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint16_t kFrameType = 0x88B5;  // local experimental: no station takes it for its own
constexpr unsigned kTalkerSeed = 0x2114;
}  // namespace

SegmentTalker::SegmentTalker(const Mac& address, uint64_t periodNanos, size_t length, bool fullDuplex)
    : address_(address),
      periodNanos_(std::max<uint64_t>(periodNanos, 1)),
      frame_(std::max<size_t>(length, 14)),
      fullDuplex_(fullDuplex),
      random_(kTalkerSeed) {
  // To itself: the other stations' filters pass it by.
  std::copy(address.begin(), address.end(), frame_.begin());
  std::copy(address.begin(), address.end(), frame_.begin() + 6);
  frame_[12] = static_cast<uint8_t>(kFrameType >> 8);
  frame_[13] = static_cast<uint8_t>(kFrameType);
  for (size_t i = 14; i < frame_.size(); ++i) frame_[i] = static_cast<uint8_t>(i);
}

void SegmentTalker::start(uint64_t nowNanos) {
  collisions_ = 0;
  next_ = scheduled_ = nowNanos + periodNanos_;
}

void SegmentTalker::sent() {
  collisions_ = 0;
  scheduled_ += periodNanos_;
  next_ = scheduled_;
}

void SegmentTalker::collided(uint64_t freeNanos, uint64_t slotNanos) {
  ++collisions_;
  if (collisions_ == 16) {  // it gives up on this frame, as every station does
    sent();
    next_ = std::max(next_, freeNanos);
    return;
  }
  next_ = freeNanos + BackoffSlots(collisions_, random_) * slotNanos;
}

uint64_t SegmentTalker::BackoffSlots(unsigned collisions, std::minstd_rand& random) {
  const unsigned k = std::min(collisions, 10u);
  return random() % (uint64_t{1} << k);
}

}  // namespace sim
