/*
 * Implements the PCI_System backend on vfio-pci. Open checks for an IOMMU, snapshots every
 * function's sysfs header, allocates the anonymous DMA block and runs the base scan. Configuration
 * cycles through ports 0xCF8/0xCFC are then served from that snapshot, or from the kernel for an
 * opened board. OpenFunction brings a board in on selection or at the first write check: it opens
 * the single container, attaches the board's group, maps the DMA block into the IOMMU once, then
 * fetches and resets the device. Port and memory accessors forward to the selected VfioDevice, and
 * the destructor takes all of this down again.
 */
#include "platform/vfio/vfio_system.h"

#include <fcntl.h>
#include <linux/vfio.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cards/pci_card.h"
#include "pci/backend_failure.h"
#include "pci/board_name.h"
#include "pci/diagnostics.h"
#include "pci/write_refusal.h"
#include "platform/host/host_time.h"
#include "platform/vfio/iova_choice.h"
#include "platform/vfio/vfio_device.h"
#include "platform/vfio/vfio_messages.h"

namespace {
// PC configuration mechanism: an address dword is written to 0xCF8 and data moves through 0xCFC.
// WritePort32/ReadPort32 keep the address and ConfigRead/ConfigWrite decode it.
constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
// 64 KiB, shared by every opened board: it is mapped into the IOMMU once, when the first board
// opens.
constexpr uint32_t kDmaBlockSize = 0x10000;
constexpr int kCommandRegister = 0x04;
constexpr uint32_t kDec21143Id = 0x00191011;
constexpr uint32_t kCsr0 = 0x00;
constexpr uint32_t kSoftwareReset = 0x00000001;
// Functions on bus numbers at or past this only get a warning in AddUnlistedWarnings.
constexpr int kScannedBuses = 32;

// Who the messages tell to take a board over: the user running the program
// (nobody while root runs it: root needs no hand-over).
std::string UserName() {
  if (getuid() == 0) return {};
  if (const passwd* entry = getpwuid(getuid())) return entry->pw_name;
  return std::to_string(getuid());
}

// Turns an errno into "what: reason" using the C library's text.
std::string Errno(const std::string& what, int error) { return what + ": " + std::strerror(error); }
}  // namespace

VfioSystem::VfioSystem(bool allowAnyFunction, VfioPaths paths) : allowAnyFunction_(allowAnyFunction), paths_(std::move(paths)) {}

VfioSystem::~VfioSystem() {
  // The card may still stop its packet engine: let it while the board is open.
  try {
    delete card;
  } catch (const std::exception&) {
    // a destructor must not throw
  }
  card = nullptr;
  selected_ = nullptr;
  for (auto& [slot, device] : devices_) {
    // Stopped before its DMA block goes, and given back as it was found.
    SoftwareReset(*device);
    // Zeros in the status half: its bits clear only where a 1 is written.
    device->WriteConfig32(kCommandRegister, savedCommand_[slot]);
  }
  // Clearing the map destroys each VfioDevice, which unmaps its BAR and closes its device file
  // before the groups and the container close.
  devices_.clear();
  if (dmaMapped_) {
    vfio_iommu_type1_dma_unmap unmap{};
    unmap.argsz = sizeof unmap;
    unmap.iova = iova_;
    unmap.size = kDmaBlockSize;
    ioctl(container_, VFIO_IOMMU_UNMAP_DMA, &unmap);
  }
  for (auto& [number, fd] : groups_) close(fd);
  if (container_ >= 0) close(container_);
  // The anonymous block is freed last, once the IOMMU no longer maps it.
  if (dmaBlock_ != nullptr) munmap(dmaBlock_, kDmaBlockSize);
}

// The text lives in message_, so the returned pointer stays valid until the next Fail or the
// object's end.
const char* VfioSystem::Fail(std::string message) {
  message_ = std::move(message);
  return message_.c_str();
}

const char* VfioSystem::Open() {
  // Checked before anything is allocated, so a PC without an IOMMU leaves nothing to undo.
  if (!sysfs_pci::HasIommu(paths_.sysfs)) return Fail(vfio_messages::NoIommu());
  functions_ = sysfs_pci::ReadFunctions(paths_.sysfs);
  // mmap returns page-aligned memory, which the IOMMU mapping needs. MapDmaBlock zeroes it again
  // before mapping.
  dmaBlock_ = mmap(nullptr, kDmaBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (dmaBlock_ == MAP_FAILED) {
    dmaBlock_ = nullptr;
    return Fail(Errno("cannot allocate the DMA block", errno));
  }
  dmaVirtual = static_cast<uint8_t*>(dmaBlock_);
  dmaSize = kDmaBlockSize;
  dmaPhysical = 0;  // the IOVA, once the first board's group has an IOMMU
  // functions_ is filled first because configuration reads during the scan are answered from it.
  if (const char* failure = ScanBuses()) return failure;
  AddUnlistedWarnings();
  return nullptr;
}

void VfioSystem::AddUnlistedWarnings() {
  for (const sysfs_pci::Function& function : functions_) {
    // The ID dword is assembled little-endian from the first four header bytes; a shorter header
    // gives all ones.
    const uint32_t id = function.config.size() >= 4 ? function.config[0] | function.config[1] << 8 |
                                                          function.config[2] << 16 | uint32_t{function.config[3]} << 24
                                                    : 0xFFFFFFFFu;
    const bool beyondBuses = function.bus >= kScannedBuses;
    // A function is reported when its bus is 32 or more, or when it is a non-zero function
    // carrying the 21143 ID. So 0000:00:02.1 with that ID warns "function 0 of each slot only",
    // and any other function on buses 0 to 31 is skipped.
    if (!beyondBuses && (function.function == 0 || id != kDec21143Id)) continue;
    char text[200];
    // snprintf cuts the text at 200 bytes. The ID prints as its low half, then its high half.
    std::snprintf(text, sizeof text, "Function %s (%04x:%04x) is not in the card list: the scan lists %s",
                  function.address.c_str(), id & 0xFFFF, id >> 16,
                  beyondBuses ? "buses 0 to 31 only" : "function 0 of each slot only");
    scanWarnings.push_back(text);
  }
  for (std::string& warning : sysfs_pci::OtherDomainWarnings(paths_.sysfs)) scanWarnings.push_back(std::move(warning));
}

const sysfs_pci::Function* VfioSystem::Find(int bus, int device, int function) const {
  for (const sysfs_pci::Function& f : functions_)
    if (f.bus == bus && f.device == device && f.function == function) return &f;
  return nullptr;
}

uint32_t VfioSystem::ConfigRead(uint32_t address) {
  // Without the enable bit 31 nothing is addressed. For example, 0x80001004 decodes as bus 0,
  // device 2, function 0, offset 0x04.
  if (!(address & 0x80000000u)) return 0xFFFFFFFFu;
  const int bus = static_cast<int>((address >> 16) & 0xFF);
  const int device = static_cast<int>((address >> 11) & 0x1F);
  const int function = static_cast<int>((address >> 8) & 7);
  const uint32_t offset = address & 0xFC;
  // Only function 0 of a slot is ever opened, so only it is read live. Other functions and
  // unopened boards come from the snapshot taken at Open, which does not see later writes.
  if (function == 0) {
    if (auto open = devices_.find({bus, device}); open != devices_.end())
      return open->second->ReadConfig32(static_cast<int>(offset));
  }
  const sysfs_pci::Function* record = Find(bus, device, function);
  // An absent function answers all ones, as on a real bus.
  if (record == nullptr) return 0xFFFFFFFFu;
  // Past what sysfs let us read (64 bytes for a user who is not root).
  if (offset + 4 > record->config.size()) return 0;
  const uint8_t* bytes = record->config.data() + offset;
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

void VfioSystem::ConfigWrite(uint32_t address, uint32_t value) {
  // Only a board the program has opened is written, through the kernel;
  // configuration writes to anything else are dropped.
  if (!(address & 0x80000000u) || ((address >> 8) & 7) != 0) return;
  // The slot key is (bus, device). The & 0xFC mask keeps writes within the first 256 bytes.
  auto open = devices_.find({static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 11) & 0x1F)});
  if (open != devices_.end()) open->second->WriteConfig32(static_cast<int>(address & 0xFC), value);
}

// Lists the group's members from sysfs except `address`. When `drivers` is given, it receives each
// member's driver at the same index.
std::vector<std::string> VfioSystem::OtherMembers(int group, const std::string& address,
                                                  std::vector<std::string>* drivers) const {
  std::vector<std::string> others;
  for (const std::string& member : sysfs_pci::GroupMembers(paths_.sysfs, group)) {
    if (member == address) continue;
    others.push_back(member);
    if (drivers) drivers->push_back(sysfs_pci::Driver(paths_.sysfs, member));
  }
  return others;
}

std::string VfioSystem::OpenFunction(int bus, int device) {
  // An open slot answers success at once, so callers may call this on every write check.
  if (devices_.count({bus, device})) return {};
  const std::string board = HardwareBoardName(bus, device);
  const std::string boardOption = BoardName(bus, device);
  const std::string address = sysfs_pci::Address(bus, device);
  const std::string driver = sysfs_pci::Driver(paths_.sysfs, address);
  // The driver is checked first, so a board still held by its own driver gets binding instructions
  // before anything is opened.
  if (driver != "vfio-pci") return vfio_messages::NotBound(board, boardOption, address, driver, UserName());
  const int group = sysfs_pci::IommuGroup(paths_.sysfs, address);
  if (group < 0) return vfio_messages::NoIommu();

  // The container is opened once and shared by all groups. Its API version and type-1 v2 support
  // are checked only then.
  if (container_ < 0) {
    const std::string path = paths_.dev + "/vfio/vfio";
    container_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // ENOENT means the node is missing, which is reported as VFIO not being loaded.
    if (container_ < 0) return errno == ENOENT ? vfio_messages::VfioNotLoaded() : Errno("cannot open " + path, errno);
    if (ioctl(container_, VFIO_GET_API_VERSION) != VFIO_API_VERSION)
      return "the kernel's VFIO speaks another version of its interface than this program";
    if (ioctl(container_, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) <= 0)
      return "the kernel's VFIO offers no type-1 IOMMU (as root: modprobe vfio_iommu_type1)";
  }
  if (!groups_.count(group)) {
    if (std::string why = AttachGroup(group, board, address, bus, device); !why.empty()) return why;
  }
  // Mapped after the first group is attached, because AttachGroup sets the container's IOMMU.
  // Later boards reuse the same block and IOVA.
  if (!dmaMapped_) {
    if (std::string why = MapDmaBlock(); !why.empty()) return why;
  }

  const int fd = ioctl(groups_[group], VFIO_GROUP_GET_DEVICE_FD, address.c_str());
  if (fd < 0) return Errno("VFIO does not give " + board, errno);
  auto opened = std::make_unique<VfioDevice>(fd);
  if (!opened->Ready()) return "VFIO gives " + board + " without its configuration space and BARs";
  // Only the low 16 bits, the command register, are kept to be written back at the end.
  savedCommand_[{bus, device}] = opened->ReadConfig32(kCommandRegister) & 0xFFFF;
  // A 21143 keeps its state from one program to the next; what the last one
  // left running (its rings, pointing into a block that is gone) must stop.
  const bool functionReset = opened->Reset();
  // When the kernel cannot reset the function, the chip's own reset through CSR0 is used instead.
  if (!functionReset) SoftwareReset(*opened);
  diagnostics::Line("vfio: %s: IOMMU group %d, CSRs through %s, DMA block at IOVA 0x%08llx, %s reset", board.c_str(),
                    group, opened->MemoryMapped() ? "the mapped memory BAR" : "pread/pwrite",
                    static_cast<unsigned long long>(iova_), functionReset ? "function" : "software");
  // Recorded only on success. If Ready() fails, `opened` is destroyed on return, closing its file,
  // and a later call tries again.
  devices_[{bus, device}] = std::move(opened);
  return {};
}

std::string VfioSystem::AttachGroup(int group, const std::string& board, const std::string& address, int bus,
                                    int device) {
  const std::string node = paths_.dev + "/vfio/" + std::to_string(group);
  const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM) {
      struct stat info {};
      stat(node.c_str(), &info);
      // UserName() is empty only when root runs the program; the message then puts YOU where a
      // user name goes.
      return vfio_messages::NoPermission(node, info.st_uid, info.st_gid, info.st_mode, BoardName(bus, device),
                                         UserName().empty() ? "YOU" : UserName());
    }
    // EBUSY means another process holds the group. Its other members are listed without drivers.
    if (error == EBUSY) {
      std::vector<vfio_messages::GroupMember> others;
      for (const std::string& member : OtherMembers(group, address, nullptr)) others.push_back({member, {}});
      return vfio_messages::GroupBusy(board, group, others);
    }
    return Errno("cannot open " + node, error);
  }
  vfio_group_status status{};
  status.argsz = sizeof status;
  // The file is closed on every failure path, so groups_ holds only groups that are fully
  // attached.
  if (ioctl(fd, VFIO_GROUP_GET_STATUS, &status) != 0 || !(status.flags & VFIO_GROUP_FLAGS_VIABLE)) {
    close(fd);
    std::vector<std::string> drivers;
    std::vector<vfio_messages::GroupMember> others;
    const std::vector<std::string> members = OtherMembers(group, address, &drivers);
    for (size_t i = 0; i < members.size(); ++i) others.push_back({members[i], drivers[i]});
    return vfio_messages::GroupNotViable(board, group, others);
  }
  if (ioctl(fd, VFIO_GROUP_SET_CONTAINER, &container_) != 0) {
    const int error = errno;
    close(fd);
    return Errno("VFIO cannot add IOMMU group " + std::to_string(group) + " to the program's container", error);
  }
  // The IOMMU type is set once per container, after its first group is added. EPERM here is
  // reported as missing interrupt remapping.
  if (!iommuSet_) {
    if (ioctl(container_, VFIO_SET_IOMMU, VFIO_TYPE1v2_IOMMU) != 0) {
      const int error = errno;
      close(fd);
      if (error == EPERM) return vfio_messages::NoInterruptRemapping(board);
      return Errno("VFIO cannot set up the IOMMU for " + board, error);
    }
    iommuSet_ = true;
  }
  groups_[group] = fd;
  return {};
}

std::string VfioSystem::MapDmaBlock() {
  // The answer's length is known only after a first call.
  std::vector<uint8_t> answer(sizeof(vfio_iommu_type1_info));
  auto* info = reinterpret_cast<vfio_iommu_type1_info*>(answer.data());
  info->argsz = static_cast<uint32_t>(answer.size());
  if (ioctl(container_, VFIO_IOMMU_GET_INFO, info) != 0) return Errno("VFIO does not describe its IOMMU", errno);
  // When the answer needs more room than the base struct, the kernel returns the full length in
  // argsz. The call is then repeated with a buffer that large, so UsableRanges sees the whole
  // answer.
  if (info->argsz > answer.size()) {
    const uint32_t length = info->argsz;
    answer.assign(length, 0);
    info = reinterpret_cast<vfio_iommu_type1_info*>(answer.data());
    info->argsz = length;
    if (ioctl(container_, VFIO_IOMMU_GET_INFO, info) != 0) return Errno("VFIO does not describe its IOMMU", errno);
  }
  std::vector<vfio_iova::Range> windows;
  // The sysfs memory resources go to Choose together with the IOMMU's usable ranges and the block
  // size. If it finds no address, the block is not mapped.
  for (const auto& [first, last] : sysfs_pci::MemoryResources(paths_.sysfs)) windows.push_back({first, last});
  const std::optional<uint64_t> iova =
      vfio_iova::Choose(vfio_iova::UsableRanges(answer.data(), answer.size()), kDmaBlockSize, windows);
  if (!iova) return "the IOMMU has no usable range below 4 GiB for the 64 KiB DMA block";

  std::memset(dmaBlock_, 0, kDmaBlockSize);
  vfio_iommu_type1_dma_map map{};
  map.argsz = sizeof map;
  map.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
  map.vaddr = reinterpret_cast<uintptr_t>(dmaBlock_);
  map.iova = *iova;
  map.size = kDmaBlockSize;
  if (ioctl(container_, VFIO_IOMMU_MAP_DMA, &map) != 0) {
    const int error = errno;
    rlimit limit{};
    // ENOMEM with a finite memory-lock limit is reported as the limit being too small. An
    // unlimited or unreadable limit gives the raw errno text.
    if (error == ENOMEM && getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      return vfio_messages::MemoryLockTooLow(limit.rlim_cur, kDmaBlockSize);
    return Errno("VFIO cannot map the DMA block for the board", error);
  }
  dmaMapped_ = true;
  iova_ = *iova;
  // The cast keeps the low 32 bits, which hold the whole address when the IOVA lies below 4 GiB.
  dmaPhysical = static_cast<uint32_t>(*iova);
  return {};
}

void VfioSystem::SoftwareReset(VfioDevice& device) {
  // Bit 0 of CSR0 starts the chip's reset. It goes through WriteMem, so it reaches the chip
  // whether the memory BAR is mapped or not.
  device.WriteMem(kCsr0, kSoftwareReset, 4);
  // The chip needs 50 PCI clocks; a millisecond leaves room.
  host_time::SleepMilliseconds(1);
}

bool VfioSystem::SelectedMemoryMapped() const { return selected_ != nullptr && selected_->MemoryMapped(); }

void VfioSystem::SelectDevice(int bus, int device) {
  // The old card goes while its board is still the selected one.
  PCI_System::SelectDevice(bus, device);
  // A 21143 bound to vfio-pci is opened now, so that the card list reads its
  // PHY; one that cannot be opened gets no registers (reads answer 0), and a
  // command that touches it is told why (WriteRefusal).
  if (!devices_.count({bus, device}) && Non21143Refusal(*this, bus, device, allowAnyFunction_).empty() &&
      sysfs_pci::Driver(paths_.sysfs, sysfs_pci::Address(bus, device)) == "vfio-pci")
    OpenFunction(bus, device);
  auto open = devices_.find({bus, device});
  selected_ = open == devices_.end() ? nullptr : open->second.get();
}

std::string VfioSystem::WriteRefusal(int bus, int device) {
  std::string refusal = Non21143Refusal(*this, bus, device, allowAnyFunction_);
  if (!refusal.empty()) return refusal;
  if (std::string why = OpenFunction(bus, device); !why.empty()) throw BackendFailure(why);
  // Refreshes selected_ for the selected board, which SelectDevice may have left null.
  if (bus == selectedBus && device == selectedDevice) selected_ = devices_[{bus, device}].get();
  return {};
}

// No window is ever mapped here; the memory BAR is reached through the selected VfioDevice, so
// UnmapWindow has nothing to undo.
bool VfioSystem::MapWindow(uint32_t, uint32_t) { return false; }

void VfioSystem::UnmapWindow() {}

void VfioSystem::WritePort32(uint16_t port, uint32_t value) {
  if (port == kConfigAddressPort) {
    configAddress_ = value;
  } else if (port == kConfigDataPort) {
    ConfigWrite(configAddress_, value);
  } else if (selected_ != nullptr && ioBase != 0 && port >= ioBase && port - ioBase < selected_->IoSize()) {
    selected_->WriteIo32(port - ioBase, value);
  }
}

uint32_t VfioSystem::ReadPort32(uint16_t port) {
  if (port == kConfigAddressPort) return configAddress_;
  if (port == kConfigDataPort) return ConfigRead(configAddress_);
  if (selected_ != nullptr && ioBase != 0 && port >= ioBase && port - ioBase < selected_->IoSize())
    return selected_->ReadIo32(port - ioBase);
  // Unclaimed ports read all ones.
  return 0xFFFFFFFFu;
}

void VfioSystem::WriteMem32(uint32_t offset, uint32_t value) {
  // The offset is kept inside the first 4 KiB: 0x1028 writes 0x028.
  if (selected_) selected_->WriteMem(offset & 0xFFF, value, 4);
}

// With no board selected, memory reads answer 0.
uint32_t VfioSystem::ReadMem32(uint32_t offset) { return selected_ ? selected_->ReadMem(offset & 0xFFF, 4) : 0; }

void VfioSystem::WriteMem16(uint32_t index, uint16_t value) {
  // The 16-bit index becomes a byte offset: index 0x14 is offset 0x28.
  if (selected_) selected_->WriteMem(2 * (index & 0xFFF), value, 2);
}

uint16_t VfioSystem::ReadMem16(uint32_t index) {
  return selected_ ? static_cast<uint16_t>(selected_->ReadMem(2 * (index & 0xFFF), 2)) : 0;
}

void VfioSystem::WriteMem8(uint32_t offset, uint8_t value) {
  if (selected_) selected_->WriteMem(offset & 0xFFF, value, 1);
}

uint8_t VfioSystem::ReadMem8(uint32_t offset) {
  return selected_ ? static_cast<uint8_t>(selected_->ReadMem(offset & 0xFFF, 1)) : 0;
}

// The extra second covers the part of the current whole second already gone. StartTimeout(2) at
// second 100 sets 103, so TimedOut stays false until at least two full seconds have passed.
void VfioSystem::StartTimeout(int seconds) { deadline = WallClockSeconds() + seconds + 1; }

bool VfioSystem::TimedOut() { return WallClockSeconds() >= deadline; }

void VfioSystem::DelayMicroseconds(uint32_t microseconds) { host_time::DelayMicroseconds(microseconds); }

void VfioSystem::SleepMilliseconds(uint32_t milliseconds) { host_time::SleepMilliseconds(milliseconds); }

int64_t VfioSystem::WallClockSeconds() { return host_time::WallClockSeconds(); }

uint64_t VfioSystem::MonotonicMicroseconds() { return host_time::MonotonicMicroseconds(); }
