#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/udp_link.h"
#include "sim/udp_socket.h"
#include "sim/udp_socket_address.h"

namespace sim {

namespace {
constexpr int kReceiveBufferBytes = 1 << 20;  // room for bursts between drains
}

bool UdpSocket::StartSockets() { return true; }  // BSD sockets need no start

UdpSocket::UdpSocket(const UdpEndpoint& local)
    : handle_(socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  if (handle_ < 0) throw UdpLinkError("UDP link on " + local.text() + ": no socket: " + std::strerror(errno));
  const int size = kReceiveBufferBytes;
  setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);  // best effort
}

UdpSocket::~UdpSocket() { close(static_cast<int>(handle_)); }

bool UdpSocket::Bind(const UdpEndpoint& local, std::string& reason, bool& inUse) {
  sockaddr_storage address;
  const socklen_t length = ToSockaddr(local, address);
  if (bind(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  inUse = errno == EADDRINUSE;
  reason = std::strerror(errno);
  return false;
}

uint16_t UdpSocket::BoundPort(const UdpEndpoint& local) {
  sockaddr_storage bound;
  socklen_t length = sizeof bound;
  if (getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(local.ipv6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool UdpSocket::SendTo(const UdpEndpoint& remote, const uint8_t* data, size_t length) {
  sockaddr_storage address;
  const socklen_t addressLength = ToSockaddr(remote, address);
  return sendto(static_cast<int>(handle_), data, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                addressLength) == static_cast<ssize_t>(length);
}

long UdpSocket::Receive(uint8_t* buffer, size_t size) {
  // MSG_TRUNC answers the datagram's true length even when it did not fit.
  const ssize_t n = recv(static_cast<int>(handle_), buffer, size, MSG_DONTWAIT | MSG_TRUNC);
  return n < 0 ? -1 : static_cast<long>(n);
}

}  // namespace sim
