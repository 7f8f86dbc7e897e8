/*
 * Checks the one-line messages that vfio_messages builds when a board cannot be used through VFIO:
 * a group that is not viable, a group held by another program, a node without permission, a
 * memory-lock limit too low, and a board that is not bound. Each case holds a message, fragments
 * it must contain and fragments it must not; the loop checks all three for every case.
 */
#include "platform/vfio/vfio_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using vfio_messages::GroupMember;

struct MessageCase {
  const char* what;
  std::string message;
  std::vector<std::string> says;
  std::vector<std::string> doesNotSay;
};

TEST(VfioMessages, EachSaysWhatStandsInTheWayAndWhatToDo) {
  const std::string board = "board 0:2 (0000:00:02.0)";
  // In the not-viable case only the tulip-driven member is named, while the pcieport member and
  // the member with no driver must not appear. 020600 carries the character-device type bit, but
  // the message shows only 0600. ulimit -l counts KiB, so 64 * 1024 bytes reads as 64.
  const MessageCase cases[] = {
      {"a group a network driver keeps unusable",
       vfio_messages::GroupNotViable(board, 7, {{"0000:00:1e.0", "pcieport"}, {"0000:01:01.0", "tulip"}, {"0000:01:02.0", ""}}),
       {"IOMMU group 7 of board 0:2 (0000:00:02.0) is not usable", "0000:01:01.0 (tulip) is not", "bind it to vfio-pci"},
       {"0000:00:1e.0", "0000:01:02.0"}},
      {"a group held elsewhere, with its other functions",
       vfio_messages::GroupBusy(board, 7, {{"0000:01:01.0", ""}}),
       {"IOMMU group 7 of board 0:2 (0000:00:02.0) is in use by another program", "it holds 0000:01:01.0 too"},
       {}},
      {"a node that belongs to root",
       vfio_messages::NoPermission("/dev/vfio/7", 0, 0, 020600, "0:2", "tech"),
       {"no permission to open /dev/vfio/7: it belongs to user root and group root (mode 0600)",
        "orvdiag vfio bind --board 0:2 --user tech", "chown tech /dev/vfio/7"},
       {}},
      {"a memory-lock limit below the block",
       vfio_messages::MemoryLockTooLow(32 * 1024, 64 * 1024),
       {"the memory-lock limit (ulimit -l) is 32 KiB and the block needs 64 KiB", "ulimit -l 64"},
       {}},
      {"root, who needs no hand-over",
       vfio_messages::NotBound(board, "0:2", "0000:00:02.0", "", ""),
       {"orvdiag vfio bind --board 0:2)", "orvdiag vfio unbind --board 0:2"},
       {"--user"}},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(c.message.find('\n'), std::string::npos) << c.what << ": one line";
    for (const std::string& text : c.says)
      EXPECT_NE(c.message.find(text), std::string::npos) << c.what << ": " << c.message;
    for (const std::string& text : c.doesNotSay)
      EXPECT_EQ(c.message.find(text), std::string::npos) << c.what << ": " << c.message;
  }
}

}  // namespace
