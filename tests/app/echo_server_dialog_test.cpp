/*
 * Runs the echo server dialog on an AdapterBench card. A card with no known driver fails Open with
 * a single EEProm error and the engine-failure end code. A one-port card opens without asking for
 * a port, shows its address and zero counters at once, and stops its server on Done.
 */
#include <gtest/gtest.h>

#include "app/echo_server_dialog.h"
#include "cards/adapter_bench.h"

namespace {

TEST(EchoServerDialog, AnEngineThatCannotOpenShowsEEPromErrorAndEndsWithCodeTwo) {
  AdapterBench bench({}, kDetectUnknown);
  bench.system().SelectDevice(0, 3);
  EchoServerDialog dialog(bench.system().card);
  EXPECT_FALSE(dialog.Open());
  ASSERT_EQ(dialog.messages.List().size(), 1u);
  EXPECT_EQ(dialog.messages.List()[0], (DialogMessage{"Failed there is no driver for this card.", "EEProm error"}));
  EXPECT_EQ(dialog.EndCode(), EchoServerDialog::kEndEngineFailure);
}

TEST(EchoServerDialog, ShowsTheAddressAtOnceAndEndsWithDone) {
  AdapterBench bench;
  EchoServerDialog dialog(bench.Select(0, 4));
  bool portAsked = false;
  // Records whether the dialog asks for a port; handing back the offered port leaves the selection
  // unchanged.
  dialog.choosePort = [&](int port) {
    portAsked = true;
    return port;
  };
  ASSERT_TRUE(dialog.Open());
  EXPECT_FALSE(portAsked) << "a one-port card asks for no port";
  EXPECT_EQ(dialog.AddressText(), "02:13:d8:00:04:00");
  EXPECT_EQ(dialog.PacketsText(), "0");
  EXPECT_EQ(dialog.ThroughputText(), "0");
  dialog.Poll(1000);
  dialog.Done();
  EXPECT_EQ(dialog.EndCode(), EchoServerDialog::kEndDone);
  EXPECT_FALSE(dialog.Server().IsRunning());
}

}  // namespace
