/*
 * Turns the field text into an EchoServerField: blanks only give no server, an exact address gives
 * the server, and anything else gives a refusal.
 */
#include "app/echo_server_field.h"

#include "app/address_text.h"
#include "app/send_recv_dialog.h"

EchoServerField EchoServerField::Read(const std::string& text) {
  EchoServerField field;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return field;
  field.server = ParseExactAddress(text);
  if (!field.server) {
    field.refused = true;
    field.refusal = {SendRecvDialog::kAddressError, SendRecvDialog::kErrorCaption};
  }
  return field;
}
