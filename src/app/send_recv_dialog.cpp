/*
 * Drives one card's packet engine for the Send/Receive Packets dialog. Open opens the engine and
 * holds the system to real time; SendCount and Continuous check the edits and build the frame
 * buffer and payload filler; each Poll sends due frames and takes in arrived ones until its time
 * budget is spent or nothing is left to do. Arrived frames go into a list capped at kListLimit
 * while the counters count every frame, and UpdateList lets a front end's list catch up. Close,
 * also run by the destructor, stops sending and releases the engine and real time once.
 */
#include "app/send_recv_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "cards/pci_card.h"
#include "hw/r83drv.h"
#include "pci/pci_system.h"

namespace {

constexpr const char* kAppTitle = "PCI Diagnostics";

// A whole decimal number within [low, high], as a digits-only edit gives it.
bool ParseBounded(const std::string& text, unsigned long low, unsigned long high, unsigned long* value) {
  // Empty text, more than ten characters, or any non-digit (a sign or space included) is refused
  // before parsing.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::strtoul(text.c_str(), nullptr, 10);
  return *value >= low && *value <= high;
}

std::string RangeMessage(unsigned long low, unsigned long high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

EthernetAddress AddressAt(const std::vector<uint8_t>& bytes, size_t at) {
  EthernetAddress address;
  // Reads six bytes from `at`; ReceiveOne only calls it on frames of at least kHeaderLength bytes.
  for (int i = 0; i < 6; ++i) address.SetByte(i, bytes[at + static_cast<size_t>(i)]);
  return address;
}

}  // namespace

SendRecvDialog::SendRecvDialog(PCI_Card& card) : card_(card), rxBuffer_(R83_BUFFER_SIZE) {
  source = card_.MacAddress();
}

SendRecvDialog::~SendRecvDialog() { Close(); }

bool SendRecvDialog::Open() {
  try {
    card_.OpenPacketEngine();
  } catch (const char* text) {
    messages.Show(text, kErrorCaption);
    return false;
  }
  open_ = true;
  // The frames' times and the throughput are read by a person.
  card_.system->HoldRealTime();
  destinationText = destination.Format();
  sourceText = source.Format();
  // The list's times count from openedAt_, and the first throughput interval starts here too.
  openedAt_ = lastUpdate_ = card_.system->MonotonicMicroseconds();
  return true;
}

void SendRecvDialog::Close() {
  Stop();
  // Stop runs even when not open; clearing open_ makes a second Close (the destructor's) release
  // nothing again.
  if (!open_) return;
  open_ = false;
  card_.system->ReleaseRealTime();
  card_.ClosePacketEngine();
}

bool SendRecvDialog::TakeSize() {
  unsigned long size = 0;
  // Leaving either address edit checks the size first; a refused size stops the address from being
  // parsed.
  if (!ParseBounded(packetSizeText, kMinPacketSize, kMaxPacketSize, &size)) {
    messages.Show(RangeMessage(kMinPacketSize, kMaxPacketSize), kAppTitle);
    return false;
  }
  packetSize = static_cast<unsigned>(size);
  return true;
}

void SendRecvDialog::LeaveDestination() {
  if (!TakeSize()) return;
  if (!destination.Parse(destinationText)) messages.Show(kAddressError, kErrorCaption);
}

void SendRecvDialog::LeaveSource() {
  if (!TakeSize()) return;
  if (!source.Parse(sourceText)) messages.Show(kAddressError, kErrorCaption);
}

bool SendRecvDialog::PrepareSending() {
  if (!open_ || !TakeSize()) return false;
  // The frames carry the addresses the edits show, typed or not yet left.
  if (!destination.Parse(destinationText) || !source.Parse(sourceText)) {
    messages.Show(kAddressError, kErrorCaption);
    return false;
  }
  std::vector<uint8_t> pattern;
  // Only a Specific payload takes the typed pattern; other kinds get an empty one.
  if (payload == PayloadKind::Specific) {
    auto parsed = FramePayload::ParsePattern(patternText);
    if (!parsed) {
      messages.Show(kPatternError, kErrorCaption);
      return false;
    }
    pattern = std::move(*parsed);
  }
  filler_ = std::make_unique<FramePayload>(payload, std::move(pattern));
  // The frame is the 14-byte header plus the payload: a size of 46 gives 60 bytes.
  frame_.assign(kHeaderLength + packetSize, 0);
  return true;
}

bool SendRecvDialog::SendCount() {
  unsigned long count = 0;
  if (!ParseBounded(countText, 1, kMaxCount, &count)) {
    messages.Show(RangeMessage(1, kMaxCount), kAppTitle);
    return false;
  }
  // The count is checked before the size and addresses, so a bad count is the message shown.
  if (!PrepareSending()) return false;
  continuous_ = false;
  remaining_ = count;
  return true;
}

bool SendRecvDialog::Continuous() {
  if (!PrepareSending()) return false;
  remaining_ = 0;
  continuous_ = true;
  return true;
}

void SendRecvDialog::Stop() {
  continuous_ = false;
  remaining_ = 0;
}

void SendRecvDialog::SendOne() {
  uint8_t* out = frame_.data();
  for (int i = 0; i < 6; ++i) {
    out[i] = destination.GetByte(i);
    out[6 + i] = source.GetByte(i);
  }
  // The frame type goes high byte first, as on the wire.
  out[12] = static_cast<uint8_t>(kFrameType >> 8);
  out[13] = static_cast<uint8_t>(kFrameType & 0xFF);
  filler_->Fill(out + kHeaderLength, packetSize);
  card_.SendPacket(out, static_cast<int>(frame_.size()));
  ++framesSent;
  bytesSent += frame_.size();
  // In continuous mode remaining_ is zero and stays so; only counted sends count down.
  if (remaining_ > 0) --remaining_;
}

bool SendRecvDialog::ReceiveOne() {
  int length = 0;
  // Frames shorter than the header are neither counted nor listed.
  if (!card_.ReceivePacket(rxBuffer_.data(), &length) || length < kHeaderLength) return false;
  ++framesReceived;
  bytesReceived += static_cast<uint64_t>(length);
  ReceivedFrame frame;
  frame.bytes.assign(rxBuffer_.begin(), rxBuffer_.begin() + length);
  frame.destination = AddressAt(frame.bytes, 0);
  frame.source = AddressAt(frame.bytes, 6);
  frame.type = static_cast<uint16_t>(frame.bytes[12] << 8 | frame.bytes[13]);
  frame.length = length;
  frame.seconds = static_cast<double>(card_.system->MonotonicMicroseconds() - openedAt_) / 1e6;
  received_.push_back(std::move(frame));
  // The oldest frame leaves once the list passes kListLimit, while framesReceived keeps counting.
  if (received_.size() > kListLimit) received_.pop_front();
  return true;
}

void SendRecvDialog::UpdateThroughput(uint64_t now) {
  const uint64_t elapsed = now - lastUpdate_;
  if (elapsed < kThroughputIntervalMicros) return;
  const uint64_t bytes = bytesSent + bytesReceived;
  // Bits divided by microseconds gives Mbit/s: 62500 bytes over 500000 µs is 500000 bits, or 1.00.
  throughput = static_cast<double>(bytes - bytesAtLastUpdate_) * 8.0 / static_cast<double>(elapsed);
  bytesAtLastUpdate_ = bytes;
  lastUpdate_ = now;
}

bool SendRecvDialog::Poll(uint64_t budgetMicros) {
  if (!open_) return false;
  PCI_System& system = *card_.system;
  const uint64_t start = system.MonotonicMicroseconds();
  const double before = throughput;
  bool changed = false;
  // Each pass sends at most one frame and takes at most one; sending alone keeps the loop going
  // until the budget is spent.
  for (;;) {
    if (Sending()) {
      SendOne();
      changed = true;
    }
    const bool received = ReceiveOne();
    changed |= received;
    const uint64_t now = system.MonotonicMicroseconds();
    if (now - start >= budgetMicros || (!Sending() && !received)) {
      UpdateThroughput(now);
      break;
    }
  }
  // A refreshed throughput counts as a change even when no frame moved.
  return changed || throughput != before;
}

std::string SendRecvDialog::ListLine(const ReceivedFrame& frame) {
  char line[128];
  std::snprintf(line, sizeof line, "%10.3f  %s  %s  %04X  %4d", frame.seconds, frame.source.Format().c_str(),
                frame.destination.Format().c_str(), frame.type, frame.length);
  return line;
}

SendRecvDialog::ListUpdate SendRecvDialog::UpdateList(uint64_t* listed, size_t shown) const {
  // The form keeps only the newest frames, and so does the list: frames that
  // came and went between two looks are never listed.
  ListUpdate update;
  // Frames arrived since the front end last looked; if more arrived than the list keeps, only the
  // kept ones are taken: listed 100, framesReceived 5105 and 5000 kept give 5000.
  const uint64_t fresh = framesReceived - *listed;
  const size_t take = fresh < received_.size() ? static_cast<size_t>(fresh) : received_.size();
  for (size_t i = received_.size() - take; i < received_.size(); ++i) update.append.push_back(ListLine(received_[i]));
  *listed = framesReceived;
  const size_t after = shown + take;
  // The front end drops what would push it past the kept frames: 4990 shown plus 20 taken, with
  // 5000 kept, drops 10.
  update.dropFromTop = after > received_.size() ? after - received_.size() : 0;
  return update;
}

std::vector<std::string> SendRecvDialog::ViewPacket(int index) const {
  std::vector<std::string> lines;
  if (index < 0 || static_cast<size_t>(index) >= received_.size()) return lines;
  const std::vector<uint8_t>& bytes = received_[static_cast<size_t>(index)].bytes;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    char line[8 + 16 * 3 + 1];
    // Each line is the offset as four hex digits and a colon, then up to 16 bytes; the buffer fits
    // 5 plus 48 characters and the terminator.
    int used = std::snprintf(line, sizeof line, "%04zX:", at);
    for (size_t i = at; i < at + 16 && i < bytes.size(); ++i)
      used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02X", bytes[i]);
    lines.emplace_back(line);
  }
  return lines;
}

std::string SendRecvDialog::ThroughputText() const {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", throughput);
  return text;
}

std::string SendRecvDialog::SentText() const {
  return "Sent: " + std::to_string(framesSent) + " frames, " + std::to_string(bytesSent) + " bytes";
}

std::string SendRecvDialog::ReceivedText() const {
  return "Received: " + std::to_string(framesReceived) + " frames, " + std::to_string(bytesReceived) + " bytes";
}
