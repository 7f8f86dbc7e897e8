/*
 * Checks the exact shape of a command-line address first, then lets EthernetAddress parse it;
 * either failing gives one UsageError naming the option.
 */
#include "cli/address_option.h"

#include <cctype>

#include "cli/session.h"

EthernetAddress ParseAddressOption(const std::string& option, const std::string& text) {
  constexpr size_t kLength = 17;  // "xx:xx:xx:xx:xx:xx"
  bool wellFormed = text.size() == kLength;
  for (size_t i = 0; wellFormed && i < kLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Every third character (i % 3 == 2, at 2, 5, 8, 11 and 14) must be a colon; every other one a
    // hex digit.
    wellFormed = i % 3 == 2 ? c == ':' : std::isxdigit(c) != 0;
  }
  EthernetAddress address;
  if (!wellFormed || !address.Parse(text))
    throw UsageError(option + " takes an Ethernet address as xx:xx:xx:xx:xx:xx (six two-digit hexadecimal fields), not \"" +
                     text + "\"");
  return address;
}
