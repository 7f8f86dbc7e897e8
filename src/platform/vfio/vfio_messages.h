#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The one-line messages of the VFIO path for what a user meets on a real PC,
// each saying what to do. `board` is the function as people see it
// ("board 0:2 (0000:00:02.0)"), `boardOption` as --board reads it ("0:2").
namespace vfio_messages {

// A function of an IOMMU group and the driver bound to it ("" for none).
struct GroupMember {
  std::string address;
  std::string driver;
};

std::string NoIommu();
std::string VfioNotLoaded();
// `driver`: the driver that owns the function now, "" for none.
std::string NotBound(const std::string& board, const std::string& boardOption, const std::string& address,
                     const std::string& driver, const std::string& userName);
// The functions in the group other than the board's own; those a driver
// other than vfio-pci holds are named as what makes the group unusable.
std::string GroupNotViable(const std::string& board, int group, const std::vector<GroupMember>& others);
std::string GroupBusy(const std::string& board, int group, const std::vector<GroupMember>& others);
std::string NoPermission(const std::string& node, uid_t owner, gid_t group, mode_t mode,
                         const std::string& boardOption, const std::string& userName);
std::string MemoryLockTooLow(uint64_t limitBytes, uint64_t neededBytes);
std::string NoInterruptRemapping(const std::string& board);
// Whether VFIO accepts a group member bound to `driver` beside vfio-pci.
bool DriverAllowedInGroup(const std::string& driver);

}  // namespace vfio_messages
