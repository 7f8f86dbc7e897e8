#pragma once
#include <optional>
#include <string>

#include "app/dialog_message.h"
#include "production/ethernet_address.h"

// The main window's "Echo test server" field, as "BD Level + Echo" reads it:
// empty (blanks only), the boards run without their echo test; an exact
// Ethernet address, each board's echo test runs against that server; anything
// else refuses the run with a message box.
struct EchoServerField {
  bool refused = false;
  DialogMessage refusal;                  // when refused
  std::optional<EthernetAddress> server;  // none: no echo test

  static EchoServerField Read(const std::string& text);
};
