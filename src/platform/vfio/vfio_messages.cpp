/*
 * Builds the user-facing lines of the VFIO path as plain strings. Each function joins fixed
 * wording with the board's names, addresses and drivers, and several spell out the shell commands
 * that would remove the cause. Two helpers turn a numeric owner into a name through the password
 * and group databases. A third joins group members into one comma-separated list, so callers pass
 * only what they found.
 */
#include "platform/vfio/vfio_messages.h"

#include <grp.h>
#include <pwd.h>

#include <cstdio>

namespace vfio_messages {
namespace {
std::string UserName(uid_t uid) {
  // Falls back to the number when the database has no entry, so the owner is still named.
  if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* entry = getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

std::string Listed(const std::vector<GroupMember>& members, bool withDrivers) {
  std::string text;
  for (const GroupMember& member : members) {
    if (!text.empty()) text += ", ";
    text += member.address;
    // With drivers, two members read "0000:00:02.1 (ahci), 0000:00:02.2 (no driver)"; without,
    // just the addresses separated by commas.
    if (withDrivers) text += " (" + (member.driver.empty() ? std::string("no driver") : member.driver) + ")";
  }
  return text;
}
}  // namespace

bool DriverAllowedInGroup(const std::string& driver) {
  // VFIO lets bridges stay with the kernel's port driver, and functions
  // parked on pci-stub or on no driver at all.
  return driver.empty() || driver == "vfio-pci" || driver == "pcieport" || driver == "pci-stub";
}

std::string NoIommu() {
  return "--bench vfio needs an IOMMU and this PC runs without one: switch on VT-d (Intel) or AMD-Vi/IOMMU (AMD) in "
         "the BIOS setup and boot Linux with intel_iommu=on (Intel) or amd_iommu=on (AMD); without an IOMMU use "
         "--bench hw (the orvanedrive module, as root)";
}

std::string VfioNotLoaded() {
  return "the kernel's VFIO is not loaded (/dev/vfio/vfio is missing): as root, modprobe vfio-pci";
}

std::string NotBound(const std::string& board, const std::string& boardOption, const std::string& address,
                     const std::string& driver, const std::string& userName) {
  const std::string devicePath = "/sys/bus/pci/devices/" + address;
  std::string bind = "echo vfio-pci > " + devicePath + "/driver_override && ";
  // The unbind step appears only when a driver owns the function. With none, the command sets
  // driver_override and goes straight to drivers_probe.
  if (!driver.empty()) bind += "echo " + address + " > /sys/bus/pci/drivers/" + driver + "/unbind && ";
  bind += "echo " + address + " > /sys/bus/pci/drivers_probe";
  return board + " is not bound to vfio-pci (" +
         (driver.empty() ? std::string("no driver owns it") : "the kernel's " + driver + " driver owns it") +
         "); bind it as root: " + bind + " (or: orvdiag vfio bind --board " + boardOption +
         (userName.empty() ? std::string() : " --user " + userName) + "); give it back to its network driver afterwards with: echo > " + devicePath +
         "/driver_override && echo " + address + " > /sys/bus/pci/drivers/vfio-pci/unbind && echo " + address +
         " > /sys/bus/pci/drivers_probe (or: orvdiag vfio unbind --board " + boardOption + ")";
}

std::string GroupNotViable(const std::string& board, int group, const std::vector<GroupMember>& others) {
  std::vector<GroupMember> holding;
  for (const GroupMember& member : others)
    if (!DriverAllowedInGroup(member.driver)) holding.push_back(member);
  return "IOMMU group " + std::to_string(group) + " of " + board +
         " is not usable: every function in it must be bound to vfio-pci or to no driver, and " +
         (holding.empty() ? std::string("one is not") : Listed(holding, true) + (holding.size() == 1 ? " is" : " are") + " not") +
         "; bind " + (holding.size() == 1 ? "it" : "them") + " to vfio-pci as well (orvdiag vfio bind), or unbind " +
         (holding.size() == 1 ? "it" : "them") + " from " + (holding.size() == 1 ? "its" : "their") + " driver";
}

std::string GroupBusy(const std::string& board, int group, const std::vector<GroupMember>& others) {
  return "IOMMU group " + std::to_string(group) + " of " + board +
         " is in use by another program (one program at a time holds a group" +
         (others.empty() ? std::string() : "; it holds " + Listed(others, false) + " too") +
         "): wait until it ends, or end it";
}

std::string NoPermission(const std::string& node, uid_t owner, gid_t group, mode_t mode,
                         const std::string& boardOption, const std::string& userName) {
  char permissions[8];
  // Only the permission bits are kept: a character device with mode 020660 prints as "0660". Eight
  // bytes hold the four digits and the terminator.
  std::snprintf(permissions, sizeof permissions, "%04o", static_cast<unsigned>(mode & 07777));
  return "no permission to open " + node + ": it belongs to user " + UserName(owner) + " and group " +
         GroupName(group) + " (mode " + permissions + "); hand it over as root: orvdiag vfio bind --board " +
         boardOption + " --user " + userName + " (or: chown " + userName + " " + node + ")";
}

std::string MemoryLockTooLow(uint64_t limitBytes, uint64_t neededBytes) {
  // Sizes are shown in whole KiB, rounded down: the 65536-byte block prints as 64, and a limit of
  // 8191 bytes as 7.
  return "the DMA block cannot be pinned: the memory-lock limit (ulimit -l) is " + std::to_string(limitBytes / 1024) +
         " KiB and the block needs " + std::to_string(neededBytes / 1024) +
         " KiB; raise it (ulimit -l " + std::to_string(neededBytes / 1024) +
         " in the shell that starts orvdiag, or a memlock line in /etc/security/limits.conf)";
}

std::string NoInterruptRemapping(const std::string& board) {
  return "VFIO will not take " + board +
         ": the IOMMU has no interrupt remapping, so the kernel refuses to hand the function to a program; switch "
         "interrupt remapping on in the BIOS setup, or accept the risk as root: echo 1 > "
         "/sys/module/vfio_iommu_type1/parameters/allow_unsafe_interrupts";
}

}  // namespace vfio_messages
