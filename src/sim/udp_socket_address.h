#pragma once
// Socket addresses of UDP endpoints and the address texts, shared by the
// socket implementations (one of them per build includes this file, after
// the system's socket headers).
#include <cstring>

#include "sim/udp_link.h"
#include "sim/udp_socket.h"

namespace sim {

inline socklen_t ToSockaddr(const UdpEndpoint& endpoint, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (endpoint.ipv6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(storage);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(endpoint.port);
    std::memcpy(&a.sin6_addr, endpoint.address.data(), 16);
    return sizeof a;
  }
  auto& a = reinterpret_cast<sockaddr_in&>(storage);
  a.sin_family = AF_INET;
  a.sin_port = htons(endpoint.port);
  std::memcpy(&a.sin_addr, endpoint.address.data(), 4);
  return sizeof a;
}

bool UdpSocket::ParseAddress(bool ipv6, const std::string& text, uint8_t* address) {
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text.c_str(), address) == 1;
}

std::string UdpSocket::AddressText(bool ipv6, const uint8_t* address) {
  char host[INET6_ADDRSTRLEN] = {};
  inet_ntop(ipv6 ? AF_INET6 : AF_INET, address, host, sizeof host);
  return host;
}

}  // namespace sim
