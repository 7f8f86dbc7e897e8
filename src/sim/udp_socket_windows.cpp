#include <winsock2.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include "files/windows_system.h"
#include "sim/udp_link.h"
#include "sim/udp_socket.h"
#include "sim/udp_socket_address.h"

namespace sim {

namespace {
constexpr int kReceiveBufferBytes = 1 << 20;  // room for bursts between drains

std::string ErrorText(int error) { return SystemErrorText(static_cast<unsigned long>(error)); }

SOCKET Socket(intptr_t handle) { return static_cast<SOCKET>(handle); }
}  // namespace

// Winsock works only once started; the program starts it once and for good.
bool UdpSocket::StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

UdpSocket::UdpSocket(const UdpEndpoint& local) : handle_(static_cast<intptr_t>(INVALID_SOCKET)) {
  if (!StartSockets()) throw UdpLinkError("UDP link on " + local.text() + ": Windows sockets initialization failed.");
  const SOCKET s = socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET)
    throw UdpLinkError("UDP link on " + local.text() + ": no socket: " + ErrorText(WSAGetLastError()));
  handle_ = static_cast<intptr_t>(s);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  const int size = kReceiveBufferBytes;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);  // best effort
  // A datagram's sender being unreachable must not fail later receives.
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

UdpSocket::~UdpSocket() { closesocket(Socket(handle_)); }

bool UdpSocket::Bind(const UdpEndpoint& local, std::string& reason, bool& inUse) {
  // Without exclusive use, Windows would let a second socket share the port.
  BOOL exclusive = TRUE;
  setsockopt(Socket(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_storage address;
  const socklen_t length = ToSockaddr(local, address);
  if (bind(Socket(handle_), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  const int error = WSAGetLastError();
  inUse = error == WSAEADDRINUSE || error == WSAEACCES;
  reason = ErrorText(error);
  return false;
}

uint16_t UdpSocket::BoundPort(const UdpEndpoint& local) {
  sockaddr_storage bound;
  socklen_t length = sizeof bound;
  if (getsockname(Socket(handle_), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(local.ipv6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool UdpSocket::SendTo(const UdpEndpoint& remote, const uint8_t* data, size_t length) {
  sockaddr_storage address;
  const socklen_t addressLength = ToSockaddr(remote, address);
  return sendto(Socket(handle_), reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                reinterpret_cast<sockaddr*>(&address), addressLength) == static_cast<int>(length);
}

long UdpSocket::Receive(uint8_t* buffer, size_t size) {
  const int n = recv(Socket(handle_), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (n >= 0) return n;
  // Winsock cuts an oversized datagram and says so instead of its length.
  if (WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(size) + 1;
  return -1;
}

}  // namespace sim
