/*
 * Builds VFIO_IOMMU_GET_INFO answers byte by byte and checks two things: how
 * vfio_iova::UsableRanges reads their IOVA-range capability, and how vfio_iova::Choose places a 64
 * KiB block from the ranges it finds. InfoAnswer collects capabilities through Add and lays them
 * out in Bytes. ChooseFrom passes those bytes to UsableRanges and hands the result to Choose. The
 * cases cover where the block lands below 4 GiB, PCI memory windows it must avoid, answers that
 * carry no ranges, and capability chains that are cut short or loop.
 */
#include "platform/vfio/iova_choice.h"

#include <gtest/gtest.h>
#include <linux/vfio.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {
using vfio_iova::Range;

// A VFIO_IOMMU_GET_INFO answer as the kernel lays it out: the info, then a
// capability the program does not use, then the IOVA ranges (or the ranges
// first, when `rangesFirst`).
class InfoAnswer {
 public:
  // Capabilities are laid out in the order they are added; `ranges` is used only when `id` is the
  // IOVA-range capability.
  void Add(uint16_t id, const std::vector<Range>& ranges = {}) { caps_.push_back({id, ranges}); }
  // `claimed` ranges announced where fewer may follow (a cut-short answer).
  std::vector<uint8_t> Bytes(bool withCaps = true, int claimedExtra = 0) const {
    // The info struct's space is reserved first and filled last, once argsz and cap_offset are
    // known, so the first capability always starts right after it.
    std::vector<uint8_t> bytes(sizeof(vfio_iommu_type1_info));
    std::vector<size_t> starts;
    for (const Cap& cap : caps_) {
      starts.push_back(bytes.size());
      const size_t at = bytes.size();
      if (cap.id == VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE) {
        // A range capability is its header followed by its ranges back to back; only the ranges
        // actually given take space, so `claimedExtra` raises nr_iovas without adding bytes.
        bytes.resize(at + sizeof(vfio_iommu_type1_info_cap_iova_range) + cap.ranges.size() * sizeof(vfio_iova_range));
        vfio_iommu_type1_info_cap_iova_range head{};
        head.header.id = cap.id;
        head.header.version = 1;
        head.nr_iovas = static_cast<uint32_t>(cap.ranges.size() + claimedExtra);
        std::memcpy(bytes.data() + at, &head, sizeof head);
        for (size_t i = 0; i < cap.ranges.size(); ++i) {
          const vfio_iova_range range{cap.ranges[i].start, cap.ranges[i].end};
          std::memcpy(bytes.data() + at + sizeof head + i * sizeof range, &range, sizeof range);
        }
      } else {
        // Any other id gets a DMA-available capability's size and an arbitrary count, only so that
        // the chain has something to step over.
        bytes.resize(at + sizeof(vfio_iommu_type1_info_dma_avail));
        vfio_iommu_type1_info_dma_avail avail{};
        avail.header.id = cap.id;
        avail.avail = 65535;
        std::memcpy(bytes.data() + at, &avail, sizeof avail);
      }
    }
    // Each capability's next field points at the offset of the one after it; the last keeps the
    // zero its bytes started with, which ends the chain.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      const uint32_t next = static_cast<uint32_t>(starts[i + 1]);
      std::memcpy(bytes.data() + starts[i] + offsetof(vfio_info_cap_header, next), &next, sizeof next);
    }
    vfio_iommu_type1_info info{};
    // argsz covers the whole buffer, so a parser bounded by it cannot reach past the last byte
    // built.
    info.argsz = static_cast<uint32_t>(bytes.size());
    info.flags = VFIO_IOMMU_INFO_PGSIZES | (withCaps ? VFIO_IOMMU_INFO_CAPS : 0);
    info.iova_pgsizes = 0x40201000;
    // Without VFIO_IOMMU_INFO_CAPS, or with no capability added, cap_offset stays 0, as in an
    // answer that carries none.
    info.cap_offset = withCaps && !starts.empty() ? static_cast<uint32_t>(starts.front()) : 0;
    std::memcpy(bytes.data(), &info, sizeof info);
    return bytes;
  }

 private:
  struct Cap {
    uint16_t id;
    std::vector<Range> ranges;
  };
  std::vector<Cap> caps_;
};

// 64 KiB, the block size every choice here asks for; the alignment in the cases below is to this
// size.
constexpr uint64_t kBlock = 0x10000;
constexpr uint16_t kRanges = VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE;
constexpr uint16_t kOther = VFIO_IOMMU_TYPE1_INFO_DMA_AVAIL;

// No PCI windows are passed, so only the answer's ranges limit the choice.
std::optional<uint64_t> ChooseFrom(const std::vector<uint8_t>& bytes) {
  return vfio_iova::Choose(vfio_iova::UsableRanges(bytes.data(), bytes.size()), kBlock);
}

TEST(VfioIovaChoice, FindsTheRangesBehindAnotherCapability) {
  InfoAnswer answer;
  answer.Add(kOther);
  answer.Add(kRanges, {{0, 0xfedfffff}, {0xfef00000, 0xffffffffffff}});
  const auto bytes = answer.Bytes();
  const auto ranges = vfio_iova::UsableRanges(bytes.data(), bytes.size());
  ASSERT_TRUE(ranges.has_value());
  ASSERT_EQ(ranges->size(), 2u);
  EXPECT_EQ((*ranges)[0].end, 0xfedfffffu);
  EXPECT_EQ((*ranges)[1].start, 0xfef00000u);
}

struct ChoiceCase {
  const char* what;
  std::vector<Range> ranges;
  std::optional<uint64_t> expected;
};

// Worked cases: 0x40008000 rounds up to 0x40010000; in the straddle case a block at 0x40000000
// would end at 0x4000ffff, past 0x40007fff, so the whole next range 0x80000000-0x8000ffff is used;
// 0xfff00000-0xfff0fffe holds 0xffff bytes, one short; with 0x40000000 in the reserved gap the
// search starts again at 0x100000.
TEST(VfioIovaChoice, PlacesTheBlockBelow4GiBInsideAUsableRange) {
  const ChoiceCase cases[] = {
      {"a PC: all but the MSI window", {{0, 0xfedfffff}, {0xfef00000, 0xffffffffffff}}, 0x40000000},
      {"the preferred place reserved: the lowest aligned place from 1 MiB",
       {{0, 0x3fffffff}, {0x40100000, 0xffffffff}}, 0x100000},
      {"a range starting unaligned", {{0x40008000, 0xffffffff}}, 0x40010000},
      {"the preferred place straddles a range's end", {{0x3fff8000, 0x40007fff}, {0x80000000, 0x8000ffff}}, 0x80000000},
      {"only above 4 GiB", {{0x100000000, 0xffffffffff}}, std::nullopt},
      {"a range that ends 1 byte short of the block", {{0xfff00000, 0xfff0fffe}}, std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    InfoAnswer answer;
    answer.Add(kRanges, c.ranges);
    EXPECT_EQ(ChooseFrom(answer.Bytes()), c.expected) << c.what;
  }
}

TEST(VfioIovaChoice, TheBlockStaysClearOfPciMemoryWhereAnotherDeviceWouldAnswer) {
  InfoAnswer answer;
  answer.Add(kRanges, {{0, 0xfedfffff}, {0xfef00000, 0xffffffffffff}});
  const auto bytes = answer.Bytes();
  const auto usable = vfio_iova::UsableRanges(bytes.data(), bytes.size());
  // A bridge window over the preferred place, and a BAR at 1 MiB.
  const std::vector<Range> windows{{0x3ff00000, 0x400fffff}, {0x100000, 0x10007f}};
  // The BAR at 0x100000-0x10007f takes the first aligned 64 KiB from 1 MiB, and the bridge window
  // covers 0x40000000, so the next aligned place, 0x110000, is chosen.
  EXPECT_EQ(vfio_iova::Choose(usable, kBlock, windows), 0x110000u);
  // Without an answer's ranges, the windows still count.
  EXPECT_EQ(vfio_iova::Choose(std::nullopt, kBlock, windows), 0x110000u);
  // A window over all of 0 to 0xffffffff leaves nothing below 4 GiB, so no place is returned even
  // though the answer's ranges allow one.
  EXPECT_EQ(vfio_iova::Choose(usable, kBlock, {{0, 0xffffffff}}), std::nullopt) << "nothing left below 4 GiB";
}

TEST(VfioIovaChoice, AnAnswerWithoutRangesLetsThePreferredPlaceStand) {
  InfoAnswer none;
  // Bytes(false) clears the capabilities flag and leaves cap_offset at 0.
  EXPECT_EQ(ChooseFrom(none.Bytes(false)), vfio_iova::kPreferred) << "an older kernel: no capabilities";
  InfoAnswer other;
  other.Add(kOther);
  EXPECT_EQ(ChooseFrom(other.Bytes()), vfio_iova::kPreferred) << "capabilities, but no ranges";
}

TEST(VfioIovaChoice, ACutShortOrLoopingChainIsReadOnlyAsFarAsItHolds) {
  InfoAnswer cut;
  // The single range holds exactly one 64 KiB block, so 0x80000000 is the only place the real
  // bytes can yield.
  cut.Add(kRanges, {{0x80000000, 0x8000ffff}});
  // Three ranges announced, one present: the one is used, nothing past the end is read.
  EXPECT_EQ(ChooseFrom(cut.Bytes(true, 2)), 0x80000000u);

  InfoAnswer looping;
  looping.Add(kOther);
  std::vector<uint8_t> bytes = looping.Bytes();
  // The capability names itself as the next one.
  const uint32_t self = sizeof(vfio_iommu_type1_info);
  std::memcpy(bytes.data() + self + offsetof(vfio_info_cap_header, next), &self, sizeof self);
  // A chain that loops gives no ranges at all.
  EXPECT_FALSE(vfio_iova::UsableRanges(bytes.data(), bytes.size()).has_value());
  // An answer shorter than its own header.
  EXPECT_FALSE(vfio_iova::UsableRanges(bytes.data(), 8).has_value());
}

}  // namespace
