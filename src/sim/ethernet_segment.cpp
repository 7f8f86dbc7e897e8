#include "sim/ethernet_segment.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/clock.h"

namespace sim {

namespace {

// Beyond this many frames waiting for the wire a paced segment loses frames
// instead of holding an unbounded queue for a device that never polls.
constexpr size_t kMaxInFlight = 4096;

constexpr size_t kPreambleBytes = 8;
constexpr size_t kMinFrameBytes = 60;  // without CRC; shorter frames are padded
constexpr size_t kCrcBytes = 4;
constexpr size_t kGapBytes = 12;

}  // namespace

EthernetSegment::EthernetSegment(std::string name) : name_(std::move(name)) {}

EthernetSegment::~EthernetSegment() {
  while (!owned_.empty()) owned_.pop_back();
}

void EthernetSegment::attach(EthernetStation* station) {
  if (station == nullptr || isAttached(station)) return;
  stations_.push_back(station);
}

void EthernetSegment::detach(EthernetStation* station) {
  auto it = std::find(stations_.begin(), stations_.end(), station);
  if (it == stations_.end() || station == nullptr) return;
  if (delivering_ > 0) {
    *it = nullptr;  // compacted when the outermost delivery ends
  } else {
    stations_.erase(it);
  }
}

bool EthernetSegment::isAttached(const EthernetStation* station) const {
  return station != nullptr &&
         std::find(stations_.begin(), stations_.end(), station) != stations_.end();
}

size_t EthernetSegment::attachmentCount() const {
  return static_cast<size_t>(
      std::count_if(stations_.begin(), stations_.end(), [](auto* s) { return s != nullptr; }));
}

void EthernetSegment::addPoller(EthernetPoller* poller) {
  if (poller == nullptr) return;
  if (std::find(pollers_.begin(), pollers_.end(), poller) != pollers_.end()) return;
  pollers_.push_back(poller);
}

void EthernetSegment::removePoller(EthernetPoller* poller) {
  auto it = std::find(pollers_.begin(), pollers_.end(), poller);
  if (it == pollers_.end() || poller == nullptr) return;
  if (polling_) {
    *it = nullptr;
  } else {
    pollers_.erase(it);
  }
}

void EthernetSegment::compact() {
  if (delivering_ == 0) {
    stations_.erase(std::remove(stations_.begin(), stations_.end(), nullptr), stations_.end());
  }
  if (!polling_) {
    pollers_.erase(std::remove(pollers_.begin(), pollers_.end(), nullptr), pollers_.end());
  }
}

void EthernetSegment::deliver(EthernetStation* from, const uint8_t* frame, size_t length, uint64_t arrivalNanos) {
  ++delivering_;
  const uint64_t outer = arrivalNanos_;
  arrivalNanos_ = arrivalNanos;
  // By index: a receiver may attach (appended, receives from the next frame on)
  // or detach (nulled) while we walk the list.
  const size_t count = stations_.size();
  for (size_t i = 0; i < count && i < stations_.size(); ++i) {
    EthernetStation* station = stations_[i];
    if (station != nullptr && station != from) station->receiveFrame(frame, length);
  }
  arrivalNanos_ = outer;
  --delivering_;
  compact();
}

uint64_t EthernetSegment::nowNanos() const { return clock_ != nullptr ? clock_->monotonicMicros() * 1000 : 0; }

void EthernetSegment::transmit(EthernetStation* from, const uint8_t* frame, size_t length) {
  transmitAt(from, frame, length, megabits_, nowNanos(), false);
}

// The wire is shared: a frame starts when the one before it has passed.
// Unpaced, it is handed over at once, stamped with the time its sender says
// its last bit leaves.
WireOutcome EthernetSegment::transmitAt(EthernetStation* from, const uint8_t* frame, size_t length, unsigned megabits,
                                        uint64_t startNanos, bool halfDuplex) {
  WireOutcome outcome;
  if (!linkUp_) {
    ++stats_.framesLost;
    return outcome;
  }
  if (megabits_ == 0) {
    ++stats_.framesCarried;
    outcome.endNanos = startNanos + wireNanos(length, megabits);
    deliver(from, frame, length, outcome.endNanos);
    return outcome;
  }
  uint64_t start = startNanos;
  if (halfDuplex) {
    contend(outcome, start, length, megabits);
  } else {
    while (placeTalkerFrame(start)) {
    }
  }
  if (outcome.excessive || outcome.late) {
    outcome.endNanos = wireFreeNanos_;
    return outcome;
  }
  place(from, frame, length, start, megabits);
  outcome.endNanos = wireFreeNanos_;
  return outcome;
}

// Half duplex: listen before talking. A busy wire is deferred to; a station
// that was waiting for the same moment starts with us and both collide, jam,
// and back off a random number of slot times, up to 16 attempts. A talker
// set to full duplex does not listen: see talkerBreaksIn.
void EthernetSegment::contend(WireOutcome& outcome, uint64_t& start, size_t length, unsigned megabits) {
  const uint64_t bitNanos = 1000 / megabits;
  const uint64_t slotNanos = 512 * bitNanos;
  const uint64_t jamNanos = (64 + 32 + 96) * bitNanos;  // preamble, jam, gap
  for (;;) {
    while (placeTalkerFrame(start)) {
    }
    if (wireFreeNanos_ > start) {
      outcome.deferred = true;
      start = wireFreeNanos_;
      continue;
    }
    if (!talker_) return;
    if (talker_->fullDuplex()) {
      if (!talkerBreaksIn(outcome, start, length, megabits)) return;
      if (outcome.late) return;
    } else {
      if (talker_->nextNanos() > start) return;
      ++outcome.collisions;
      wireFreeNanos_ = start + jamNanos;
      talker_->collided(wireFreeNanos_, slotNanos);
    }
    if (outcome.collisions == 16) {
      outcome.excessive = true;
      return;
    }
    start = wireFreeNanos_ + SegmentTalker::BackoffSlots(outcome.collisions, backoffRandom_) * slotNanos;
  }
}

// A station that does not listen (full duplex on this wire) starts whenever
// its frame is due: with ours, or in the middle of it. Within the first 512
// bit times that is an ordinary collision, tried again after the backoff;
// later, a late collision: the frame is given up. The talker never hears it:
// its frame, now garbage, holds the wire to its end (longer than any jam),
// and its next one comes on schedule. Answers whether it broke in.
bool EthernetSegment::talkerBreaksIn(WireOutcome& outcome, uint64_t start, size_t length, unsigned megabits) {
  const uint64_t bitNanos = 1000 / megabits;
  const uint64_t breaksIn = std::max(talker_->nextNanos(), start);
  const uint64_t into = breaksIn - start;
  if (into >= wireNanos(length, megabits) - 96 * bitNanos) return false;  // ours is over, but for the gap
  wireFreeNanos_ = breaksIn + wireNanos(talker_->length(), megabits);
  talker_->sent();
  if (into >= 512 * bitNanos) {
    outcome.late = true;
  } else {
    ++outcome.collisions;
  }
  return true;
}

void EthernetSegment::place(EthernetStation* from, const uint8_t* frame, size_t length, uint64_t startNanos,
                            unsigned megabits) {
  if (inFlight_.size() >= kMaxInFlight) {
    ++stats_.framesLost;
    return;
  }
  const uint64_t start = std::max(startNanos, wireFreeNanos_);
  wireFreeNanos_ = start + wireNanos(length, megabits);
  inFlight_.push_back(InFlight{wireFreeNanos_, from, std::vector<uint8_t>(frame, frame + length)});
  ++stats_.framesCarried;
}

// The talker's next frame, if it starts before `beforeNanos`.
bool EthernetSegment::placeTalkerFrame(uint64_t beforeNanos) {
  if (!talker_ || !linkUp_) return false;
  const uint64_t start = std::max(talker_->nextNanos(), wireFreeNanos_);
  if (start >= beforeNanos) return false;
  place(nullptr, talker_->frame().data(), talker_->length(), start, megabits_);
  talker_->sent();
  return true;
}

void EthernetSegment::setTalker(const SegmentTalker::Mac& address, uint64_t periodMicros, size_t length,
                                bool fullDuplex) {
  if (megabits_ == 0) throw std::invalid_argument("segment " + name_ + ": a talking station needs pacing");
  talker_.emplace(address, periodMicros * 1000, length, fullDuplex);
  talker_->start(nowNanos());
}

void EthernetSegment::poll(uint64_t nowMicros) {
  if (polling_) return;
  polling_ = true;
  const uint64_t now = nowMicros * 1000;
  // The talker's frames one by one, so that a long skip of the clock does not
  // pile them up on the wire.
  for (bool placed = true; placed;) {
    placed = placeTalkerFrame(now);
    while (!inFlight_.empty() && inFlight_.front().dueNanos <= now) {
      InFlight next = std::move(inFlight_.front());
      inFlight_.pop_front();
      deliver(next.from, next.frame.data(), next.frame.size(), next.dueNanos);
    }
  }
  const size_t count = pollers_.size();
  for (size_t i = 0; i < count && i < pollers_.size(); ++i) {
    if (pollers_[i] != nullptr) pollers_[i]->pollWire(nowMicros);
  }
  polling_ = false;
  compact();
}

void EthernetSegment::setLinkUp(bool up) {
  linkUp_ = up;
  if (!up) {
    stats_.framesLost += inFlight_.size();
    inFlight_.clear();
  }
}

void EthernetSegment::setPacing(unsigned megabitsPerSecond, const Clock* clock) {
  if (megabitsPerSecond != 0 && megabitsPerSecond != 10 && megabitsPerSecond != 100) {
    throw std::invalid_argument("segment " + name_ + ": pacing must be 10 or 100 Mb/s, not " +
                                std::to_string(megabitsPerSecond));
  }
  if (megabitsPerSecond != 0 && clock == nullptr) {
    throw std::invalid_argument("segment " + name_ + ": pacing needs a clock");
  }
  megabits_ = megabitsPerSecond;
  clock_ = clock;
  if (megabits_ == 0) {
    // Whatever was on the wire arrives at the next poll.
    for (auto& f : inFlight_) f.dueNanos = 0;
  }
}

uint64_t EthernetSegment::wireNanos(size_t length, unsigned megabitsPerSecond) {
  if (megabitsPerSecond == 0) return 0;
  const uint64_t bytes = kPreambleBytes + std::max(length, kMinFrameBytes) + kCrcBytes + kGapBytes;
  return bytes * 8 * 1000 / megabitsPerSecond;
}

}  // namespace sim
