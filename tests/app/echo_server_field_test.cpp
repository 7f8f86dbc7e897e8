#include "app/echo_server_field.h"

#include <gtest/gtest.h>

#include "app/send_recv_dialog.h"

// What "BD Level + Echo" makes of the echo test server field.
TEST(EchoServerField, ReadsTheFieldAsTheRunNeedsIt) {
  struct Case {
    const char* text;
    bool refused;
    const char* server;  // null: no echo test
  };
  const Case cases[] = {
      {"", false, nullptr},
      {"   ", false, nullptr},
      {"02:00:00:00:00:99", false, "02:00:00:00:00:99"},
      {"  02:00:00:00:00:9A ", false, "02:00:00:00:00:9a"},
      {"02:00:00:00:00:99zz", true, nullptr},  // a stray tail is not cut off
      {"02:00:00:00:99", true, nullptr},
      {"server", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const EchoServerField field = EchoServerField::Read(c.text);
    EXPECT_EQ(field.refused, c.refused);
    ASSERT_EQ(field.server.has_value(), c.server != nullptr);
    if (c.server) {
      EXPECT_EQ(field.server->Format(), c.server);
    }
    if (c.refused) {
      EXPECT_EQ(field.refusal, (DialogMessage{SendRecvDialog::kAddressError, SendRecvDialog::kErrorCaption}));
    }
  }
}
