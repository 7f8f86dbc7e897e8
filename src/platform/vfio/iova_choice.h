#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where the DMA block goes in the board's view of memory (its IOVA), from
// what VFIO_IOMMU_GET_INFO answered. The chip drives 32-bit addresses only,
// so the block must lie below 4 GiB, and inside a range the IOMMU can
// translate: the kernel leaves out reserved windows (the MSI window at
// 0xfee00000 on a PC, firmware-reserved memory).
namespace vfio_iova {

struct Range {
  uint64_t start = 0;
  uint64_t end = 0;  // inclusive, as the kernel reports it
};

// The usable ranges of a VFIO_IOMMU_GET_INFO answer (struct
// vfio_iommu_type1_info and its capability chain, `length` bytes). Empty
// optional when the answer carries no IOVA range capability (an older
// kernel: then every IOVA is usable); a chain that points outside the
// answer or loops is read up to where it stops making sense.
std::optional<std::vector<Range>> UsableRanges(const uint8_t* info, size_t length);

// The block's IOVA: kPreferred when it fits, else the lowest `size`-aligned
// address from 1 MiB up inside a usable range below 4 GiB. Either way it
// overlaps none of `avoid`: the memory BARs and bridge windows of the PCI
// buses, where on a conventional PCI bus another device, not the IOMMU,
// would answer the chip. Nothing when no place is left.
constexpr uint64_t kPreferred = 0x40000000;
std::optional<uint64_t> Choose(const std::optional<std::vector<Range>>& usable, uint64_t size,
                               const std::vector<Range>& avoid = {});

}  // namespace vfio_iova
