#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct UdpEndpoint;

// The host's datagram sockets, the one part of the UDP link that differs
// between operating systems (BSD sockets, Winsock): a non-blocking socket
// bound to a loopback endpoint.
class UdpSocket {
 public:
  // Throws UdpLinkError when no socket can be had.
  UdpSocket(const UdpEndpoint& local);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Binds the endpoint; on failure false with the reason, `inUse` telling an
  // address already in use apart.
  bool Bind(const UdpEndpoint& local, std::string& reason, bool& inUse);
  // The port actually bound (0 when unknown).
  uint16_t BoundPort(const UdpEndpoint& local);
  // Sends one datagram without waiting; true when all of it went.
  bool SendTo(const UdpEndpoint& remote, const uint8_t* data, size_t length);
  // Reads the next waiting datagram into `buffer` and answers its true length
  // (larger than `size` when it did not fit), or -1 when none is waiting.
  long Receive(uint8_t* buffer, size_t size);

  // Starts the system's socket support once for the process (Winsock);
  // false when it cannot be started.
  static bool StartSockets();
  // Text and binary forms of a numeric IPv4 or IPv6 address.
  static bool ParseAddress(bool ipv6, const std::string& text, uint8_t* address);
  static std::string AddressText(bool ipv6, const uint8_t* address);

 private:
  intptr_t handle_;
};

}  // namespace sim
