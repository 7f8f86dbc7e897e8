#pragma once
#include <string>

#include "production/ethernet_address.h"

// An Ethernet address typed on the command line: exactly six two-digit
// hexadecimal fields separated by colons, so that what is programmed or
// contacted is what was typed. Throws UsageError naming the option.
EthernetAddress ParseAddressOption(const std::string& option, const std::string& text);
