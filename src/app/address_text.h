#pragma once
#include <optional>
#include <string_view>

#include "production/ethernet_address.h"

// An Ethernet address as an operator types it into a field: exactly six
// two-digit hexadecimal fields separated by colons (blanks around it allowed).
// `EthernetAddress::Parse` stops at the first stray character and keeps what
// it read ("...:99zz" reads as "...:99"); a field that must program or contact
// exactly what was typed reads it with this instead. None for anything else.
std::optional<EthernetAddress> ParseExactAddress(std::string_view text);
