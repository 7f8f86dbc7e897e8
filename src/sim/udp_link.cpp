#include "sim/udp_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

namespace {

uint64_t RealNanos() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

[[noreturn]] void NotLoopback(std::string_view host) {
  throw UdpLinkError("host " + Quoted(host) +
                     " is not allowed: UDP links use loopback only (127.0.0.0/8, ::1, localhost)");
}

}  // namespace

UdpEndpoint UdpEndpoint::parse(std::string_view text, bool allowPortZero) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw UdpLinkError(Quoted(text) + " is not HOST:PORT");
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
      throw UdpLinkError(Quoted(text) + " is not HOST:PORT");
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      throw UdpLinkError(Quoted(text) + " is not HOST:PORT (write an IPv6 host as [::1]:PORT)");
    }
  }

  UdpEndpoint endpoint;
  const std::string hostText(host);
  if (hostText == "localhost") {
    endpoint.address = {127, 0, 0, 1};
  } else if (UdpSocket::ParseAddress(false, hostText, endpoint.address.data())) {
    if (endpoint.address[0] != 127) NotLoopback(host);
  } else if (UdpSocket::ParseAddress(true, hostText, endpoint.address.data())) {
    const std::array<uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (endpoint.address != loopback) NotLoopback(host);
    endpoint.ipv6 = true;
  } else {
    NotLoopback(host);
  }

  unsigned value = 0;
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (!digits || value > 65535 || (value == 0 && !allowPortZero)) {
    throw UdpLinkError("port " + Quoted(port) + " of " + Quoted(text) + " is not a number from " +
                       (allowPortZero ? "0" : "1") + " to 65535");
  }
  endpoint.port = static_cast<uint16_t>(value);
  return endpoint;
}

std::string UdpEndpoint::text() const {
  const std::string host = UdpSocket::AddressText(ipv6, address.data());
  const std::string port = std::to_string(this->port);
  return ipv6 ? "[" + host + "]:" + port : host + ":" + port;
}

UdpLink::UdpLink(EthernetSegment& segment, std::string_view local, std::string_view remote)
    : UdpLink(segment, UdpEndpoint::parse(local, true), UdpEndpoint::parse(remote)) {}

UdpLink::UdpLink(EthernetSegment& segment, const UdpEndpoint& local, const UdpEndpoint& remote)
    : segment_(segment), local_(local), remote_(remote) {
  if (local.ipv6 != remote.ipv6) {
    throw UdpLinkError("UDP link " + local.text() + " -> " + remote.text() +
                       ": local and remote addresses are of different families");
  }
  if (remote.port == 0) throw UdpLinkError("UDP link to " + remote.text() + ": remote port 0");
  socket_ = std::make_unique<UdpSocket>(local);
  std::string reason;
  bool inUse = false;
  if (!socket_->Bind(local, reason, inUse)) {
    if (inUse) {
      throw UdpLinkError("cannot bind UDP port " + std::to_string(local.port) + " on " +
                         local.text() + ": the port is already in use");
    }
    throw UdpLinkError("cannot bind UDP port " + std::to_string(local.port) + " on " +
                       local.text() + ": " + reason);
  }
  if (const uint16_t port = socket_->BoundPort(local)) local_.port = port;
  segment_.attach(this);
  segment_.addPoller(this);
}

UdpLink::~UdpLink() {
  segment_.removePoller(this);
  segment_.detach(this);
}

void UdpLink::receiveFrame(const uint8_t* frame, size_t length) {
  if (length < kMinFrame || length > kMaxFrame) {
    ++stats_.notSent;
    return;
  }
  if (queue_.size() >= kMaxQueued) {
    ++stats_.queueDropped;
    return;
  }
  queue_.emplace_back(frame, frame + length);
  sendQueued();
}

// Each frame waits until the one before it would have passed at line rate.
void UdpLink::sendQueued() {
  const unsigned megabits = segment_.pacing() != 0 ? segment_.pacing() : 100;
  while (!queue_.empty()) {
    const uint64_t now = RealNanos();
    if (now < nextSendNanos_) return;
    const std::vector<uint8_t> frame = std::move(queue_.front());
    queue_.pop_front();
    nextSendNanos_ = std::max(now, nextSendNanos_) + EthernetSegment::wireNanos(frame.size(), megabits);
    sendNow(frame.data(), frame.size());
  }
}

void UdpLink::sendNow(const uint8_t* frame, size_t length) {
  if (socket_->SendTo(remote_, frame, length)) {
    ++stats_.framesSent;
  } else {
    ++stats_.sendErrors;
  }
}

void UdpLink::pollWire(uint64_t nowMicros) {
  sendQueued();
  ++pollsSinceDrain_;
  const bool due = !drained_ || backlog_ || nowMicros < lastDrainMicros_ ||
                   nowMicros - lastDrainMicros_ >= kDrainMicros ||
                   pollsSinceDrain_ >= kPollsPerDrain;
  if (!due) return;
  lastDrainMicros_ = nowMicros;
  drain();
}

size_t UdpLink::drain() {
  if (delivering_) return 0;  // a receiver polled the wire from inside a delivery
  delivering_ = true;
  drained_ = true;
  pollsSinceDrain_ = 0;
  backlog_ = false;
  ++stats_.drains;
  // One byte more than the largest frame, so that an oversized one shows.
  uint8_t buffer[kMaxFrame + 1];
  size_t delivered = 0;
  unsigned reads = 0;
  for (;; ++reads) {
    if (reads == kMaxFramesPerDrain) {
      backlog_ = true;
      break;
    }
    const long n = socket_->Receive(buffer, sizeof buffer);
    if (n < 0) break;  // nothing more (EAGAIN) or a transient error: try next drain
    const size_t length = static_cast<size_t>(n);
    if (length < kMinFrame) {
      ++stats_.runtsDropped;
    } else if (length > kMaxFrame) {
      ++stats_.oversizedDropped;
    } else {
      ++stats_.framesReceived;
      ++delivered;
      segment_.transmit(this, buffer, length);
    }
  }
  delivering_ = false;
  return delivered;
}

}  // namespace sim
