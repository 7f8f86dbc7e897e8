// The 21143's transmit and receive processes: descriptor lists in ring or
// chained mode, setup frames, the address filter, loopback and the wire.
//
// Both processes run on the chip's own time. A poll demand, a process start or
// the automatic poll only schedules work; each step (fetching a descriptor,
// moving its buffer, putting the frame on the wire, writing the status back)
// happens at its own moment on the bench clock, when the machine next lets the
// chip catch up. Memory the host changes between two steps is what the later
// step sees, as on the bus.
#include <algorithm>
#include <cstring>

#include "sim/dec21143.h"
#include "sim/dec21143_bits.h"
#include "sim/ethernet_crc.h"
#include "sim/ethernet_segment.h"
#include "sim/lxt97x_phy.h"
#include "sim/machine.h"

namespace sim {

using namespace dec21143;

namespace {

constexpr size_t kMinFrame = 60;          // without CRC; shorter frames are padded
constexpr size_t kMaxTransmit = 16384;    // the jabber timer cuts a frame beyond this
constexpr size_t kMaxReceive = 0x3FFF;    // the largest length the descriptor can show
constexpr size_t kMaxFrameNoError = 1518;  // with CRC
constexpr size_t kMinFrameNoError = 64;
constexpr size_t kFifoFrames = 32;       // frames the receive FIFO holds while DMA waits
// Steps one catch-up may take; a list that never ends in a descriptor the
// host owns is worked through over later catch-ups.
constexpr int kStepsPerPass = 4096;

// Bus timing: the chip answers a poll demand within a bus cycle of the CPU's,
// a descriptor fetch or status write is a short burst, a buffer moves at the
// machine's memory speed after arbitration.
constexpr uint64_t kReactNanos = 1000;
constexpr uint64_t kDescriptorNanos = 500;
constexpr uint64_t kWriteBackNanos = 300;
constexpr uint64_t kArbitrationNanos = 300;

// Transmit FIFO thresholds of CSR6 TR, in bytes: the 100 Mb/s set, and the
// 10 Mb/s set that TTM selects.
constexpr uint32_t kThresholds[2][4] = {{128, 256, 512, 1024}, {72, 96, 128, 160}};

// Automatic re-entry guard.
struct Busy {
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  bool& flag_;
};

}  // namespace

// ---- DMA ----

bool Dec21143::canDma() const {
  return isAttached() && !asleep() && !busError_ && (busMaster() || faults_.dmaWithoutBusMaster);
}

// A transfer that nothing claims ends in a master abort: the chip flags a fatal
// bus error and does no more DMA until it is reset.
bool Dec21143::claimed(uint32_t address, size_t length) {
  for (uint64_t at : {uint64_t{address}, uint64_t{address} + length - 1}) {
    uint64_t left = 0;
    if (machine().memory().at(at, &left) != nullptr) continue;
    const auto& functions = machine().functions();
    if (std::none_of(functions.begin(), functions.end(), [at](PciFunction* fn) { return fn->decodeMem(at) >= 0; })) {
      busError_ = true;
      tx_ = TxState::Stopped;
      rx_ = RxState::Stopped;
      txStep_ = TxStep::Idle;
      rxStep_ = RxStep::Idle;
      config().setBits(0x04, 0x20000000);  // received master abort
      raise(kFbe);
      return false;
    }
  }
  return true;
}

bool Dec21143::dmaIn(uint32_t address, void* data, size_t length) {
  if (!canDma()) return false;
  if (length == 0) return true;
  if (!claimed(address, length)) return false;
  machine().dmaRead(address, data, length);
  return true;
}

bool Dec21143::dmaOut(uint32_t address, const void* data, size_t length) {
  if (!canDma()) return false;
  if (length == 0) return true;
  if (!claimed(address, length)) return false;
  machine().dmaWrite(address, data, length);
  return true;
}

uint32_t Dec21143::nextDescriptor(uint32_t current, uint32_t des1, uint32_t des3, uint32_t base) const {
  if (des1 & kDesEndOfRing) return base;  // end of ring wins over chaining
  if (des1 & kDesChained) return des3 & ~3u;
  return current + 16 + 4 * ((csr0_ >> kCsr0SkipShift) & 0x1F);
}

uint64_t Dec21143::nowNanos() const { return now() * 1000; }

uint64_t Dec21143::bufferNanos(size_t bytes) const {
  return kArbitrationNanos + uint64_t{bytes} * 1000 / machine().memorySpeed();
}

// ---- Transmit ----

void Dec21143::demandTransmit() {
  if (tx_ == TxState::Stopped) return;
  tx_ = TxState::Running;
  if (txStep_ == TxStep::Idle) {
    txStep_ = TxStep::Fetch;
    txDue_ = nowNanos() + kReactNanos;
  }
}

void Dec21143::suspendTransmit() {
  tx_ = TxState::Suspended;
  txStep_ = TxStep::Idle;
  raise(kTu);
}

void Dec21143::runTransmit(uint64_t now) {
  if (working_) return;
  Busy busy(working_);
  for (int n = 0; n < kStepsPerPass && tx_ == TxState::Running && txStep_ != TxStep::Idle && txDue_ <= now; ++n) {
    if (!canDma()) break;  // the step waits for the bus
    switch (txStep_) {
      case TxStep::Fetch: fetchTransmitDescriptor(); break;
      case TxStep::Buffer: readTransmitBuffers(); break;
      case TxStep::Wire: finishTransmission(); break;
      case TxStep::WriteBack: writeTransmitStatus(); break;
      case TxStep::Idle: break;
    }
  }
}

void Dec21143::fetchTransmitDescriptor() {
  if (!dmaIn(txCurrent_, txDesc_, sizeof txDesc_)) return;
  if (!(txDesc_[0] & kOwn)) {
    suspendTransmit();
    return;
  }
  const uint32_t d1 = txDesc_[1];
  txCloses_ = true;
  if (!(d1 & kDesSet) && !(d1 & kDesFs) && !txFrameOpen_) {
    txStatus_ = kTdesDone;  // empty descriptor: skipped
    txStep_ = TxStep::WriteBack;
  } else {
    txStep_ = TxStep::Buffer;
  }
  txDue_ += kDescriptorNanos;
}

void Dec21143::readTransmitBuffers() {
  const uint32_t d1 = txDesc_[1];
  const uint32_t size1 = d1 & kSize1Mask;
  const uint32_t size2 = (d1 & kDesChained) ? 0 : (d1 >> kSize2Shift) & kSize1Mask;
  txDue_ += bufferNanos(size1 + size2);
  txStep_ = TxStep::WriteBack;
  if (d1 & kDesSet) {
    loadSetupFrame(d1, txDesc_[2]);
    txStatus_ = kTdesDone;
    return;
  }
  if (d1 & kDesFs) {
    txFrame_.clear();
    txFrameOpen_ = true;
  }
  if (txFrame_.size() + size1 + size2 > kMaxTransmit) {
    txFrameOpen_ = false;
    txStatus_ = kTdesErrorSummary | kTdesJabber;
    raise(kTjt);
    return;
  }
  const size_t at = txFrame_.size();
  txFrame_.resize(at + size1 + size2);
  dmaIn(txDesc_[2], txFrame_.data() + at, size1);
  dmaIn(txDesc_[3], txFrame_.data() + at + size1, size2);
  if (d1 & kDesLs) {
    txFrameOpen_ = false;
    txStep_ = TxStep::Wire;
  } else {
    txStatus_ = 0;
    txCloses_ = false;  // the frame's status goes into its last descriptor
  }
}

// The frame leaves through the port; the status is known once its last bit
// has gone, at the port's speed.
void Dec21143::finishTransmission() {
  uint64_t done = 0;
  txStatus_ = sendFrame(txDesc_[1], txDue_, &done);
  txDue_ = std::max(txDue_, done);
  txStep_ = TxStep::WriteBack;
}

// Cut-through: a frame starts on the wire once the threshold's bytes are in
// the FIFO, and from then the wire takes bytes at the line rate while the DMA
// brings them at the memory's speed. If the wire catches up the FIFO runs dry.
bool Dec21143::underflows(size_t length, unsigned megabits) const {
  if (csr6_ & kCsr6StoreForward) return false;
  const uint32_t threshold = kThresholds[(csr6_ & kCsr6TenMegabits) ? 1 : 0][(csr6_ >> kCsr6ThresholdShift) & 3];
  if (length <= threshold) return false;
  // Bytes still missing when the last leaves: length * (1 - fill / drain),
  // with the drain of megabits / 8 bytes per microsecond.
  const int64_t drain = megabits;
  const int64_t fill = int64_t{machine().memorySpeed()} * 8;
  return fill < drain && static_cast<int64_t>(length) * (drain - fill) > int64_t{threshold} * drain;
}

// An underflow leaves the process suspended once its descriptor is closed.
void Dec21143::writeTransmitStatus() {
  dmaOut(txCurrent_, &txStatus_, sizeof txStatus_);
  if (txCloses_ && (txDesc_[1] & kDesIc)) raise(kTi);
  txCurrent_ = nextDescriptor(txCurrent_, txDesc_[1], txDesc_[3], csr4_);
  txDue_ += kWriteBackNanos;
  txStep_ = TxStep::Fetch;
  // (Setup and empty descriptors close with all status bits set, UF among them.)
  if (txStatus_ != kTdesDone && (txStatus_ & kTdesUnderflow)) {
    tx_ = TxState::Suspended;
    txStep_ = TxStep::Idle;
    raise(kUnf);
  }
}

uint32_t Dec21143::carrierLoss() const {
  // Without carrier a half-duplex transmission reports it lost; full duplex ignores carrier.
  return (csr6_ & kCsr6FullDuplex) ? 0 : kTdesErrorSummary | kTdesLossOfCarrier | kTdesNoCarrier;
}

unsigned Dec21143::portMegabits() const {
  const uint32_t mode = (csr6_ >> kCsr6ModeShift) & 3;
  if (mode == kModeInternalLoopback) return (csr6_ & kCsr6TenMegabits) ? 10 : 100;
  if (!(csr6_ & kCsr6PortSelect)) return 10;  // the SIA is 10BASE-T
  if (phy_ != nullptr) return phy_->speed100() ? 100 : 10;
  return (csr6_ & kCsr6TenMegabits) ? 10 : 100;
}

// Where a finished frame goes: the internal loopback, the PHY (which may loop
// it back) or the SIA, and the wire, or nowhere (no link, or an SIA that is
// not wired on the board).
// *done is when its last bit has left.
uint32_t Dec21143::sendFrame(uint32_t tdes1, uint64_t start, uint64_t* done) {
  std::vector<uint8_t>& frame = txFrame_;
  if (frame.size() < kMinFrame && !(tdes1 & kDesNoPadding)) frame.resize(kMinFrame, 0);
  start = std::max(start, portFreeNanos_);
  *done = portFreeNanos_ = start + EthernetSegment::wireNanos(frame.size(), portMegabits());
  // A frame cut off where the FIFO ran dry goes nowhere: a receiver sees a
  // fragment and drops it.
  if (underflows(frame.size(), portMegabits())) {
    ++stats_.underflows;
    return kTdesErrorSummary | kTdesUnderflow;
  }
  const uint32_t mode = (csr6_ >> kCsr6ModeShift) & 3;
  if (mode == kModeInternalLoopback) {
    loopBack(frame, Source::InternalLoopback, *done);
    return 0;
  }
  if (!(csr6_ & kCsr6PortSelect)) {
    if (!siaLinkUp()) return carrierLoss();  // the SIA's 10BASE-T port
  } else {
    if (phy_ == nullptr || phy_->isolated() || phy_->poweredDown()) return carrierLoss();
    if (phy_->loopback()) {
      loopBack(frame, mode == kModeExternalLoopback ? Source::ExternalLoopback : Source::Wire, *done);
      return 0;
    }
    if (!phy_->linkUp()) return carrierLoss();
  }
  if (wire_ == nullptr) return 0;
  const bool halfDuplex = !(csr6_ & kCsr6FullDuplex);
  const WireOutcome out = wire_->transmitAt(this, frame.data(), frame.size(), portMegabits(), start, halfDuplex);
  *done = portFreeNanos_ = std::max(*done, out.endNanos);
  if (out.excessive) {
    ++stats_.framesAbandoned;
    return kTdesErrorSummary | kTdesExcessiveCollisions;
  }
  if (out.late) {
    ++stats_.framesLateCollision;
    return kTdesErrorSummary | kTdesLateCollision | std::min(out.collisions, 15u) << kTdesCollisionShift;
  }
  ++stats_.framesSent;
  if (out.deferred) ++stats_.framesDeferred;
  if (out.collisions != 0) ++stats_.framesCollided;
  return (out.deferred ? kTdesDeferred : 0) | std::min(out.collisions, 15u) << kTdesCollisionShift;
}

void Dec21143::loadSetupFrame(uint32_t tdes1, uint32_t tdes2) {
  uint8_t frame[SetupFilter::kFrameBytes] = {};
  const size_t length = std::min<size_t>(tdes1 & kSize1Mask, sizeof frame);
  if (!dmaIn(tdes2, frame, length)) return;
  filter_.load(frame, length);
  uint32_t bits = 0;
  switch (((tdes1 & kDesFt1) ? 2 : 0) | ((tdes1 & kDesFt0) ? 1 : 0)) {
    case 1: bits = kCsr6HashPerfect; break;                  // hash table and one perfect address
    case 2: bits = kCsr6Inverse; break;                      // inverse perfect filtering
    case 3: bits = kCsr6HashPerfect | kCsr6HashOnly; break;  // hash table only
    default: break;                                          // perfect filtering
  }
  csr6_ = (csr6_ & ~kCsr6Filter) | bits;
  ++stats_.setupFrames;
}

void Dec21143::loopBack(const std::vector<uint8_t>& frame, Source source, uint64_t arrives) {
  ++stats_.framesLooped;
  if (faults_.loopbackDrops) return;
  Inbound in{frame, EthernetFcs(frame.data(), frame.size()), source, arrives, false};
  const int bad = faults_.loopbackCorruptByte;
  if (bad >= 0 && static_cast<size_t>(bad) < in.frame.size()) {
    in.frame[bad] ^= 0xFF;
    in.altered = true;
  }
  queueInbound(std::move(in));
}

// ---- Receive ----

bool Dec21143::lineReceives() const {
  const uint32_t mode = (csr6_ >> kCsr6ModeShift) & 3;
  if (mode == kModeInternalLoopback) return false;
  if (!(csr6_ & kCsr6PortSelect)) return siaLinkUp();
  return phy_ != nullptr && !phy_->isolated() && !phy_->loopback() && phy_->linkUp();
}

void Dec21143::receiveFrame(const uint8_t* frame, size_t length) {
  if (asleep() || !lineReceives()) return;
  const uint64_t now = nowNanos();
  const uint64_t wireArrival = wire_ != nullptr ? wire_->arrivalNanos() : 0;
  const uint64_t arrived = wireArrival != 0 ? wireArrival : now;
  // The frames before it had their time to leave the FIFO: a burst delivered
  // in one poll fills the FIFO only as far as it would have on the wire.
  runReceive(std::min(arrived, now));
  queueInbound(Inbound{std::vector<uint8_t>(frame, frame + length), EthernetFcs(frame, length), Source::Wire, arrived, false});
}

void Dec21143::queueInbound(Inbound&& in) {
  if (rx_ == RxState::Stopped) return;
  if (inbound_.size() >= kFifoFrames) {
    // 11 bits that roll over to zero and set their overflow bit (CSR8 bit 28).
    fifoOverflows_ = (fifoOverflows_ & 0x7FF) == 0x7FF ? 0x800 : fifoOverflows_ + 1;
    return;
  }
  inbound_.push_back(std::move(in));
}

bool Dec21143::passesFilter(const uint8_t* destination) const {
  if (csr6_ & kCsr6Promiscuous) return true;
  if ((csr6_ & kCsr6PassAllMulticast) && (destination[0] & 1)) return true;
  SetupFilter::Mode mode = SetupFilter::Mode::Perfect;
  if (csr6_ & kCsr6HashOnly) {
    mode = SetupFilter::Mode::HashOnly;
  } else if (csr6_ & kCsr6HashPerfect) {
    mode = SetupFilter::Mode::Hash;
  } else if (csr6_ & kCsr6Inverse) {
    mode = SetupFilter::Mode::Inverse;
  }
  return filter_.passes(destination, mode);
}

void Dec21143::missFrame() {
  // 16 bits that roll over to zero and set their overflow bit; both stay
  // until CSR8 is read.
  missed_ = (missed_ & 0xFFFF) == 0xFFFF ? kCsr8Overflow : missed_ + 1;
  ++stats_.framesMissed;
  rx_ = RxState::Suspended;
  raise(kRu);
}

void Dec21143::runReceive(uint64_t now) {
  if (working_) return;
  Busy busy(working_);
  for (int n = 0; n < kStepsPerPass && rx_ != RxState::Stopped; ++n) {
    if (rxStep_ == RxStep::Idle) {
      // A frame leaves the FIFO only when the DMA can take it.
      if (inbound_.empty() || inbound_.front().arrives > now || !canDma()) break;
      beginFrame();
      continue;
    }
    if (rxDue_ > now || !canDma()) break;
    switch (rxStep_) {
      case RxStep::Fetch: fetchReceiveDescriptor(); break;
      case RxStep::Buffer: writeReceiveBuffers(); break;
      case RxStep::WriteBack: writeReceiveStatus(); break;
      case RxStep::LookAhead: lookAhead(); break;
      case RxStep::Idle: break;
    }
  }
  if (rx_ == RxState::Stopped) inbound_.clear();
}

// The next frame of the FIFO: filtered, its CRC appended and its status
// worked out. Its storing starts when its last bit is in (or when the frame
// before it is stored), not when the machine lets the chip catch up.
void Dec21143::beginFrame() {
  Inbound in = std::move(inbound_.front());
  inbound_.pop_front();
  if (in.frame.size() < 6 || in.frame.size() + 4 > kMaxReceive) return;
  const uint8_t* destination = in.frame.data();
  const bool passed = passesFilter(destination);
  if (!passed && !(csr6_ & kCsr6ReceiveAll)) return;

  std::vector<uint8_t>& bytes = rxFrame_;
  bytes = in.frame;
  uint32_t fcs = in.fcs;
  ++framesCounted_;
  if (faults_.rxCrcErrorEvery != 0 && framesCounted_ % faults_.rxCrcErrorEvery == 0) fcs = ~fcs;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(fcs >> (8 * i)));
  const size_t length = bytes.size();
  const bool runt = length < kMinFrameNoError;
  if (runt && !(csr6_ & kCsr6PassBad)) return;  // collision fragments and runts are dropped

  uint32_t status = static_cast<uint32_t>(in.source) << kRdesTypeShift;
  if (!passed) status |= kRdesFilterFail;
  if (destination[0] & 1) status |= kRdesMulticast;
  if (in.frame.size() >= 14 && (in.frame[12] << 8 | in.frame[13]) >= 0x0600) status |= kRdesFrameType;
  if (length > kMaxFrameNoError) status |= kRdesTooLong;
  if (runt) status |= kRdesRunt;
  // The check sequence is made over the bytes as they were sent; only bytes
  // changed since need it made again.
  const uint32_t check = in.altered ? EthernetFcs(in.frame.data(), in.frame.size()) : in.fcs;
  if (check != fcs) status |= kRdesCrcError;
  if (status & (kRdesCrcError | kRdesRunt | kRdesTooLong)) status |= kRdesErrorSummary;
  rxFrameStatus_ = status;
  rxDone_ = 0;
  rxDescriptors_ = 0;
  rxStep_ = RxStep::Fetch;
  rxDue_ = std::max(in.arrives, rxDue_) + kReactNanos;
}

void Dec21143::fetchReceiveDescriptor() {
  if (!dmaIn(rxCurrent_, rxDesc_, sizeof rxDesc_)) return;
  if (!(rxDesc_[0] & kOwn)) {
    if (rxDescriptors_ == 0) {
      missFrame();
    } else {
      // No descriptor for the rest: the frame ends truncated in the last one.
      rxLastStatus_ |= kRdesLs | kRdesDescriptorError | kRdesErrorSummary;
      dmaOut(rxLastAt_, &rxLastStatus_, sizeof rxLastStatus_);
      rx_ = RxState::Suspended;
      raise(kRu | kRi);
    }
    rxStep_ = RxStep::Idle;
    return;
  }
  rx_ = RxState::Running;
  rxStep_ = RxStep::Buffer;
  rxDue_ += kDescriptorNanos;
}

void Dec21143::writeReceiveBuffers() {
  const size_t length = rxFrame_.size();
  const size_t size1 = rxDesc_[1] & kSize1Mask;
  const size_t size2 = (rxDesc_[1] & kDesChained) ? 0 : (rxDesc_[1] >> kSize2Shift) & kSize1Mask;
  const size_t n1 = std::min(size1, length - rxDone_);
  dmaOut(rxDesc_[2], rxFrame_.data() + rxDone_, n1);
  rxDone_ += n1;
  const size_t n2 = std::min(size2, length - rxDone_);
  dmaOut(rxDesc_[3], rxFrame_.data() + rxDone_, n2);
  rxDone_ += n2;
  rxDue_ += bufferNanos(n1 + n2);
  rxStep_ = RxStep::WriteBack;
}

void Dec21143::writeReceiveStatus() {
  const size_t length = rxFrame_.size();
  // Before the last descriptor the length field shows the bytes so far.
  uint32_t rdes0 = (rxDescriptors_ == 0 ? kRdesFs : 0) | static_cast<uint32_t>(rxDone_) << kRdesLengthShift;
  if (rxDone_ == length) rdes0 |= kRdesLs | rxFrameStatus_;
  dmaOut(rxCurrent_, &rdes0, sizeof rdes0);
  rxLastAt_ = rxCurrent_;
  rxLastStatus_ = rdes0;
  ++rxDescriptors_;
  rxCurrent_ = nextDescriptor(rxCurrent_, rxDesc_[1], rxDesc_[3], csr3_);
  rxDue_ += kWriteBackNanos;
  if (rxDone_ == length) {
    ++stats_.framesReceived;
    raise(kRi);
    rxStep_ = RxStep::LookAhead;
  } else {
    rxStep_ = RxStep::Fetch;
  }
}

// The receive process fetches its next descriptor when it starts and after
// every frame; one the host owns suspends it.
void Dec21143::lookAhead() {
  rxStep_ = RxStep::Idle;
  uint32_t rdes0 = 0;
  if (!dmaIn(rxCurrent_, &rdes0, sizeof rdes0)) return;
  if (rdes0 & kOwn) {
    rx_ = RxState::Running;
  } else {
    rx_ = RxState::Suspended;
    raise(kRu);
  }
}

void Dec21143::startReceive() {
  rx_ = RxState::Running;
  rxStep_ = RxStep::LookAhead;
  rxDue_ = nowNanos() + kReactNanos;
}

// A suspended receive process looks at its descriptor again; so does the
// arrival of the next frame (fetchReceiveDescriptor).
void Dec21143::receivePollDemand() {
  if (rx_ != RxState::Suspended || rxStep_ != RxStep::Idle) return;
  rxStep_ = RxStep::LookAhead;
  rxDue_ = nowNanos() + kReactNanos;
}

}  // namespace sim
