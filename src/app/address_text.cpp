/*
 * Accepts an operator-typed address only when the text has exactly the shape xx:xx:xx:xx:xx:xx, so
 * EthernetAddress::Parse never gets a partial reading.
 */
#include "app/address_text.h"

#include <cctype>
#include <string>

std::optional<EthernetAddress> ParseExactAddress(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  constexpr size_t kLength = 17;  // "xx:xx:xx:xx:xx:xx"
  if (text.size() != kLength) return std::nullopt;
  for (size_t i = 0; i < kLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Positions 2, 5, 8, 11 and 14 must be colons and every other position a hex digit, so
    // "0a:1b:2c:3d:4e:5z" fails at position 16.
    if (i % 3 == 2 ? c != ':' : std::isxdigit(c) == 0) return std::nullopt;
  }
  EthernetAddress address;
  if (!address.Parse(std::string(text))) return std::nullopt;
  return address;
}
