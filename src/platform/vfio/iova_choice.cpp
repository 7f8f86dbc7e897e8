/*
 * Reads the IOVA range capability out of a raw VFIO_IOMMU_GET_INFO answer and picks a place for
 * the DMA block. UsableRanges walks the capability chain and checks every read against the
 * answer's length. Choose then tests candidate addresses against those ranges and against the
 * ranges to avoid.
 */
#include "platform/vfio/iova_choice.h"

#include <linux/vfio.h>

#include <cstring>

namespace vfio_iova {
namespace {
constexpr uint64_t kFourGiB = 0x100000000ull;
constexpr uint64_t kLowest = 0x100000;  // not near 0, where a zeroed descriptor points

template <typename T>
bool ReadAt(const uint8_t* info, size_t length, size_t offset, T* out) {
  // The offset is checked first, so length - offset cannot wrap around below zero.
  if (offset > length || length - offset < sizeof(T)) return false;
  std::memcpy(out, info + offset, sizeof(T));
  return true;
}

bool Holds(const std::optional<std::vector<Range>>& usable, uint64_t start, uint64_t size) {
  if (!usable) return true;
  for (const Range& range : *usable)
    if (range.start <= start && start + size - 1 <= range.end) return true;
  return false;
}
}  // namespace

std::optional<std::vector<Range>> UsableRanges(const uint8_t* info, size_t length) {
  vfio_iommu_type1_info head{};
  if (!ReadAt(info, length, 0, &head) || !(head.flags & VFIO_IOMMU_INFO_CAPS)) return std::nullopt;
  // Each capability names the next one further on; a chain that points back
  // would loop, so it ends there.
  uint32_t previous = 0;
  // Offsets must strictly increase: a cap_offset of 0 means no chain, and a next that does not
  // move forward ends the walk.
  for (uint32_t offset = head.cap_offset; offset > previous;) {
    vfio_info_cap_header cap{};
    if (!ReadAt(info, length, offset, &cap)) break;
    if (cap.id == VFIO_IOMMU_TYPE1_INFO_CAP_IOVA_RANGE) {
      vfio_iommu_type1_info_cap_iova_range ranges{};
      if (!ReadAt(info, length, offset, &ranges)) break;
      std::vector<Range> usable;
      const size_t first = offset + sizeof ranges;
      for (uint32_t i = 0; i < ranges.nr_iovas; ++i) {
        vfio_iova_range range{};
        // When the answer is truncated, only the ranges that fit inside it are returned.
        if (!ReadAt(info, length, first + i * sizeof range, &range)) break;
        usable.push_back({range.start, range.end});
      }
      return usable;
    }
    previous = offset;
    offset = cap.next;
  }
  return std::nullopt;
}

std::optional<uint64_t> Choose(const std::optional<std::vector<Range>>& usable, uint64_t size,
                               const std::vector<Range>& avoid) {
  const auto clear = [&](uint64_t start) {
    for (const Range& taken : avoid)
      if (taken.start <= start + size - 1 && start <= taken.end) return false;
    return true;
  };
  if (Holds(usable, kPreferred, size) && clear(kPreferred)) return kPreferred;
  const std::vector<Range> everything{{0, kFourGiB - 1}};
  // Candidates step by size from 1 MiB while the block still ends below 4 GiB; size 0x10000 tries
  // 0x100000, then 0x110000, and so on. Without usable ranges, the whole space below 4 GiB counts.
  for (uint64_t start = kLowest; start + size <= kFourGiB; start += size)
    if (Holds(usable ? usable : everything, start, size) && clear(start)) return start;
  return std::nullopt;
}

}  // namespace vfio_iova
