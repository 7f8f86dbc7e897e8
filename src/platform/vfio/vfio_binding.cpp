/*
 * Binds a PCI function to vfio-pci through sysfs attribute writes, gives it back the same way, and
 * reports each outcome as lines of text. Bind refuses a function that is absent, carries an up
 * network interface, or has no IOMMU group. It then sets driver_override, unbinds the old driver,
 * reprobes, and waits for the group's device node, optionally handing that node to a user and
 * group. Unbind clears the override and reprobes, but only for a function on vfio-pci whose group
 * node is not held open. Failures are thrown as Error, with a message for the user.
 */
#include "platform/vfio/vfio_binding.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/host/host_time.h"
#include "platform/vfio/sysfs_pci.h"
#include "platform/vfio/vfio_messages.h"

namespace vfio_binding {
namespace fs = std::filesystem;

namespace {
constexpr unsigned kInterfaceUp = 0x1;  // IFF_UP
constexpr int kNodeWaitMillis = 2000;

fs::path FunctionDir(const std::string& sysfs, const std::string& address) {
  return fs::path(sysfs) / "bus" / "pci" / "devices" / address;
}

// One write to a sysfs attribute, as `echo TEXT > FILE` does.
void WriteAttribute(const fs::path& file, const std::string& text) {
  // With O_CREAT the write also succeeds on a plain directory tree where the attribute file does
  // not exist yet.
  const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_TRUNC, 0644);
  const std::string line = text + "\n";
  // A short write counts as a failure, just like a failed open.
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    // errno is saved first, because the close below could overwrite it.
    const int error = errno;
    if (fd >= 0) close(fd);
    throw Error("cannot write \"" + text + "\" to " + file.string() + ": " + std::strerror(error));
  }
  close(fd);
}

uid_t UserId(const std::string& name) {
  // A name found in the user database wins; otherwise a string made only of digits, such as
  // "1000", is taken as a numeric id.
  if (const passwd* entry = getpwnam(name.c_str())) return entry->pw_uid;
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  if (name.empty() || *end != '\0') throw Error("no user " + name + " on this system");
  return static_cast<uid_t>(number);
}

gid_t GroupId(const std::string& name) {
  if (const group* entry = getgrnam(name.c_str())) return entry->gr_gid;
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  if (name.empty() || *end != '\0') throw Error("no group " + name + " on this system");
  return static_cast<gid_t>(number);
}

// A group held by a program cannot be unbound: the kernel would wait for
// the program to let go, and so would the command.
void RefuseBusyGroup(const std::string& dev, int group, const std::string& board) {
  const std::string node = dev + "/vfio/" + std::to_string(group);
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return;
  }
  // Other open failures, such as a missing node or lacking permission, are not treated as busy and
  // let the unbind go on.
  if (errno == EBUSY) throw Error(vfio_messages::GroupBusy(board, group, {}));
}
}  // namespace

std::vector<std::string> InterfacesUp(const std::string& sysfs, const std::string& address) {
  std::vector<std::string> up;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(FunctionDir(sysfs, address) / "net", error)) {
    std::ifstream in(entry.path() / "flags");
    std::string text;
    // flags is hex, and bit 0x1 set means the interface is up; a function with no net folder has
    // no interfaces.
    if (in >> text && (std::strtoul(text.c_str(), nullptr, 16) & kInterfaceUp)) up.push_back(entry.path().filename().string());
  }
  return up;
}

std::vector<std::string> Bind(const std::string& sysfs, const std::string& dev, const std::string& address,
                              const std::string& board, const std::string& user, const std::string& group) {
  const fs::path function = FunctionDir(sysfs, address);
  if (!fs::exists(function)) throw Error(board + " is not in this PC");
  // Throws on the first up interface, so the message names only that one.
  for (const std::string& name : InterfacesUp(sysfs, address))
    throw Error("refusing to bind " + board + ": it carries the network interface " + name +
                ", which is up; take it down first (ip link set " + name + " down) if nothing needs it");
  if (!fs::exists(fs::path(sysfs) / "bus" / "pci" / "drivers" / "vfio-pci"))
    throw Error("the vfio-pci driver is not loaded: modprobe vfio-pci");
  const int iommuGroup = sysfs_pci::IommuGroup(sysfs, address);
  if (iommuGroup < 0) throw Error(vfio_messages::NoIommu());

  std::vector<std::string> lines;
  const std::string before = sysfs_pci::Driver(sysfs, address);
  if (before != "vfio-pci") {
    // The override is written before the unbind so that the reprobe below picks vfio-pci, not the
    // old driver.
    WriteAttribute(function / "driver_override", "vfio-pci");
    if (!before.empty()) WriteAttribute(fs::path(sysfs) / "bus" / "pci" / "drivers" / before / "unbind", address);
    WriteAttribute(fs::path(sysfs) / "bus" / "pci" / "drivers_probe", address);
    // Reading the driver link again confirms that the kernel really bound vfio-pci.
    if (sysfs_pci::Driver(sysfs, address) != "vfio-pci")
      throw Error("the kernel did not bind " + board + " to vfio-pci (its log, dmesg, may say why)");
    lines.push_back(board + ": bound to vfio-pci" + (before.empty() ? std::string() : " (was " + before + ")"));
  } else {
    lines.push_back(board + ": already bound to vfio-pci");
  }

  const std::string node = dev + "/vfio/" + std::to_string(iommuGroup);
  // The group's device node may not exist yet right after binding, so this checks every 10 ms for
  // up to 2000 ms.
  const uint64_t until = host_time::MonotonicMicroseconds() + kNodeWaitMillis * 1000u;
  while (!fs::exists(node) && host_time::MonotonicMicroseconds() < until) host_time::SleepMilliseconds(10);
  if (!fs::exists(node)) throw Error(node + " did not appear after binding " + board);
  if (!user.empty() || !group.empty()) {
    // An id of -1 tells chown to leave that part of the ownership unchanged, so only the named
    // user or group is changed.
    const uid_t uid = user.empty() ? static_cast<uid_t>(-1) : UserId(user);
    const gid_t gid = group.empty() ? static_cast<gid_t>(-1) : GroupId(group);
    if (chown(node.c_str(), uid, gid) != 0) throw Error("cannot hand " + node + " over: " + std::strerror(errno));
    // Mode 0660 lets members of the named group open the node; it is set only when a group was
    // given.
    if (!group.empty() && chmod(node.c_str(), 0660) != 0)
      throw Error("cannot let group " + group + " use " + node + ": " + std::strerror(errno));
  }
  struct stat info {};
  stat(node.c_str(), &info);
  const passwd* owner = getpwuid(info.st_uid);
  const struct group* ownerGroup = getgrgid(info.st_gid);
  lines.push_back(board + ": IOMMU group " + std::to_string(iommuGroup) + ", " + node + " belongs to user " +
                  (owner ? owner->pw_name : std::to_string(info.st_uid)) + " and group " +
                  (ownerGroup ? ownerGroup->gr_name : std::to_string(info.st_gid)));
  // Other functions in the group whose drivers are not allowed only add warning lines; they do not
  // stop the bind.
  for (const std::string& member : sysfs_pci::GroupMembers(sysfs, iommuGroup)) {
    const std::string driver = sysfs_pci::Driver(sysfs, member);
    if (member != address && !vfio_messages::DriverAllowedInGroup(driver))
      lines.push_back(board + ": its IOMMU group also holds " + member + " (" + driver +
                      "); the group is usable only once that is bound to vfio-pci or to no driver");
  }
  return lines;
}

std::vector<std::string> Unbind(const std::string& sysfs, const std::string& dev, const std::string& address,
                                const std::string& board) {
  const fs::path function = FunctionDir(sysfs, address);
  if (!fs::exists(function)) throw Error(board + " is not in this PC");
  const std::string before = sysfs_pci::Driver(sysfs, address);
  if (before != "vfio-pci")
    throw Error(board + " is not bound to vfio-pci (" + (before.empty() ? std::string("no driver") : before) + ")");
  // Checked before any attribute is written, so a busy group leaves the binding untouched.
  RefuseBusyGroup(dev, sysfs_pci::IommuGroup(sysfs, address), board);
  // Clearing the override lets the reprobe pick the function's ordinary driver instead of
  // vfio-pci.
  WriteAttribute(function / "driver_override", "");
  WriteAttribute(fs::path(sysfs) / "bus" / "pci" / "drivers" / "vfio-pci" / "unbind", address);
  WriteAttribute(fs::path(sysfs) / "bus" / "pci" / "drivers_probe", address);
  // The driver bound after the reprobe, if any, is named in the report.
  const std::string after = sysfs_pci::Driver(sysfs, address);
  return {board + ": given back by vfio-pci; " +
          (after.empty() ? std::string("no driver took it (load its network driver, e.g. modprobe tulip)")
                         : "now bound to " + after)};
}

}  // namespace vfio_binding
