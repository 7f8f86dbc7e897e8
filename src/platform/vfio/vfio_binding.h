#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// `orvdiag vfio bind|unbind`: the steps, as root, that hand a board to
// vfio-pci and give it back, through sysfs (`sysfs`, normally "/sys") and
// the group's device node under `dev` (normally "/dev").
namespace vfio_binding {

// Why a step was refused or failed; the command prints it and ends.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The network interfaces of a function that are up (IFF_UP in their flags).
std::vector<std::string> InterfacesUp(const std::string& sysfs, const std::string& address);

// Binds function `address` (named `board` to people) to vfio-pci: refuses
// a function with a network interface that is up, sets driver_override,
// unbinds the driver that holds it and asks the kernel to probe it again;
// then hands /dev/vfio/N to `user` and/or `group` (names or numbers; the
// group gets read and write). Answers the lines to print.
std::vector<std::string> Bind(const std::string& sysfs, const std::string& dev, const std::string& address,
                              const std::string& board, const std::string& user, const std::string& group);
// Gives the function back: clears driver_override, unbinds it from
// vfio-pci and lets the kernel probe it, so its own driver takes it again.
std::vector<std::string> Unbind(const std::string& sysfs, const std::string& dev, const std::string& address,
                                const std::string& board);

}  // namespace vfio_binding
