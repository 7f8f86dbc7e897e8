#pragma once
// Socket addresses of UDP endpoints, shared by the socket implementations;
// include after the system's socket headers.
#include <cstring>

#include "sim/udp_link.h"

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

}  // namespace sim
