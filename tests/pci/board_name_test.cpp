/*
 * Round-trips every listed bus and slot through BoardName and ParseBoardName, and checks that
 * malformed text is refused.
 */
#include "pci/board_name.h"

#include <gtest/gtest.h>

// Whatever is printed for a board must read back as the same board.
TEST(BoardName, PrintsWhatItReadsBack) {
  for (int bus : {0, 1, 9, 10, 16, 40, 255})
    for (int slot : {0, 3, 9, 10, 15, 16, 31}) {
      int b = -1;
      int s = -1;
      ASSERT_TRUE(ParseBoardName(BoardName(bus, slot), &b, &s)) << BoardName(bus, slot);
      EXPECT_EQ(b, bus);
      EXPECT_EQ(s, slot);
    }
  EXPECT_EQ(BoardName(0, 16), "0:16");
}

TEST(BoardName, RefusesWhatIsNotABoard) {
  int bus = 7;
  int slot = 7;
  // Starting both outputs at 7 lets the checks below show that a refused parse writes neither;
  // slot 32, bus 256 and hex digits are all refused.
  for (const char* text : {"", ":", "0", "0:", ":3", "0:32", "256:0", "00:0a", "0x0:3", "-1:3", "0:3:1", " 0:3"})
    EXPECT_FALSE(ParseBoardName(text, &bus, &slot)) << text;
  EXPECT_EQ(bus, 7);
  EXPECT_EQ(slot, 7);
  EXPECT_TRUE(ParseBoardName("000:016", &bus, &slot));
  EXPECT_EQ(slot, 16);
}
