#include "app/held_interrupts.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t delivered = 0;
extern "C" void Record(int signal) { delivered = signal; }

// A held signal reaches the handling that was there before, once, when the
// outermost hold ends; a hold inside another delivers nothing.
TEST(HeldInterruptsTest, ASignalWaitsForTheOutermostHoldAndThenReachesTheEarlierHandler) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    delivered = 0;
    InterruptHandlers earlier(Record);
    {
      const HeldInterrupts outer;
      {
        const HeldInterrupts inner;
        std::raise(signal);
        EXPECT_EQ(HeldInterrupts::Pending(), signal);
      }
      EXPECT_EQ(delivered, 0) << "the inner hold ended, the outer still holds";
    }
    EXPECT_EQ(delivered, signal);
    delivered = 0;
    { const HeldInterrupts quiet; }
    EXPECT_EQ(delivered, 0) << "a signal is delivered once, and a hold without one delivers nothing";
  }
}

}  // namespace
