#include "platform/qemu/qemu_system.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "cards/pci_card.h"
#include "pci/backend_failure.h"
#include "platform/host/host_time.h"
#include "platform/qemu/firmware_log.h"
#include "platform/qemu/guest_ram.h"
#include "platform/qemu/qemu_process.h"
#include "platform/qemu/qtest_client.h"

namespace {
constexpr uint32_t kDmaBlockSize = 0x10000;
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kPollMicros = 5000;
constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr int kExitGraceMillis = 200;
constexpr uint32_t kCsr9 = 0x48;  // serial ROM and MII management

std::string QtestSocketName() {
  static std::atomic<int> serial{0};
  return "orvdiag-qtest-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

// A socket connected to `name` in the abstract namespace, or -1 with errno set.
int ConnectAbstract(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
}  // namespace

QemuSystem::QemuSystem(QemuMachineSpec spec) : spec_(std::move(spec)) {}

QemuSystem::~QemuSystem() {
  // The card may still close its packet engine: let it while QEMU runs.
  try {
    delete card;
  } catch (const std::exception&) {
    // the failure is recorded; a destructor must not throw
  }
  card = nullptr;
  qtest_.reset();
  process_.reset();  // kills and reaps QEMU
}

pid_t QemuSystem::qemuPid() const { return process_ && !lost_ ? process_->pid() : -1; }

const char* QemuSystem::Open() {
  const uint64_t ramBytes = uint64_t{spec_.ramMiB} << 20;
  if (spec_.dmaBase % kPage != 0 || uint64_t{spec_.dmaBase} + kDmaBlockSize > ramBytes)
    throw BackendFailure("the QEMU machine's DMA block must be page-aligned and inside its RAM");

  const uint64_t started = host_time::MonotonicMicroseconds();
  const uint64_t deadline = started + uint64_t(spec_.startSeconds) * 1000000u;
  const std::string socketName = QtestSocketName();
  try {
    ram_ = std::make_unique<GuestRam>(static_cast<size_t>(ramBytes));
    firmwareLog_ = std::make_unique<FirmwareLog>();
    process_ = std::make_unique<QemuProcess>(
        QemuCommandLine(spec_, ram_->childPath(), socketName, firmwareLog_->childPath()),
        std::vector<int>{ram_->fd(), firmwareLog_->fd()});
  } catch (const std::exception& error) {
    throw BackendFailure(error.what());
  }
  Connect(socketName, deadline);
  WaitForFirmware(deadline);

  dmaVirtual = ram_->at(spec_.dmaBase);
  dmaPhysical = spec_.dmaBase;
  dmaSize = kDmaBlockSize;
  return ScanBuses();
}

void QemuSystem::Connect(const std::string& socketName, uint64_t deadlineMicros) {
  for (;;) {
    const int fd = ConnectAbstract(socketName);
    if (fd >= 0) {
      qtest_ = std::make_unique<QtestClient>(fd);
      return;
    }
    const int error = errno;
    if (!process_->Running()) {
      const std::string why = process_->ExitDescription();
      throw BackendFailure("QEMU did not start: " + why);
    }
    if (error != ECONNREFUSED && error != ENOENT && error != EAGAIN) {
      process_->Stop();
      throw BackendFailure(std::string("cannot connect to QEMU's qtest socket: ") + std::strerror(error));
    }
    if (host_time::MonotonicMicroseconds() >= deadlineMicros) {
      process_->Stop();
      throw BackendFailure("QEMU did not open its qtest socket within " + std::to_string(spec_.startSeconds) +
                           " s");
    }
    host_time::SleepMilliseconds(kPollMicros / 1000);
  }
}

void QemuSystem::WaitForFirmware(uint64_t deadlineMicros) {
  // Until the firmware halts, the guest CPU drives ports 0xCF8/0xCFC too and
  // could move the configuration address between our outl and inl; so the
  // program touches configuration space only once the firmware is done.
  while (!firmwareLog_->FirmwareHalted()) {
    if (!process_->Running()) Lose("QEMU stopped while the firmware ran");
    if (host_time::MonotonicMicroseconds() >= deadlineMicros) {
      std::string last = firmwareLog_->LastLine();
      Lose("the firmware did not finish within " + std::to_string(spec_.startSeconds) + " s" +
           (last.empty() ? std::string(" (it wrote nothing to port 0x402)") : " (its last line: \"" + last + "\")"));
    }
    ThrowIfLost();
    host_time::SleepMilliseconds(kPollMicros / 1000);
  }
  // The firmware assigns the BARs and then switches I/O and memory decoding on.
  for (const QemuTulipSpec& tulip : spec_.tulips) {
    const uint32_t id = ReadConfig32(0, tulip.device, 0x00, 0);
    const uint32_t command = ReadConfig32(0, tulip.device, 0x04, 0) & 0xFFFF;
    const uint32_t bar0 = ReadConfig32(0, tulip.device, 0x10, 0);
    const uint32_t bar1 = ReadConfig32(0, tulip.device, 0x14, 0);
    char slot[8];
    std::snprintf(slot, sizeof slot, "00:%02x", tulip.device);
    if (id != 0x00191011) Lose(std::string("no 21143 answers at ") + slot + " of the QEMU machine");
    else if ((command & 3) != 3 || (bar0 & ~3u) == 0 || (bar1 & ~0xFu) == 0)
      Lose(std::string("the firmware left the 21143 at ") + slot + " without its I/O and memory windows");
    ThrowIfLost();
  }
}

void QemuSystem::Lose(const std::string& reason) {
  if (lost_) return;
  lost_ = true;
  std::string message = "QEMU backend failed: " + reason;
  if (process_) {
    // A socket that broke usually means QEMU is going: give it a moment to
    // end, so that the message can say how it ended.
    process_->WaitExit(kExitGraceMillis);
    const std::string exit = process_->ExitDescription();
    if (!exit.empty()) message += "; " + exit;
    process_->Stop();
  }
  qtest_.reset();
  lostMessage_ = message;
  RecordBackendFailure(message);
}

void QemuSystem::ThrowIfLost() {
  if (lost_ && std::uncaught_exceptions() == 0) throw BackendFailure(lostMessage_);
}

template <typename T, typename Exchange>
T QemuSystem::Guarded(T whenLost, Exchange exchange) {
  if (!lost_ && qtest_) {
    try {
      return exchange(*qtest_);
    } catch (const QtestClient::Error& error) {
      Lose(error.what());
    }
  }
  ThrowIfLost();
  return whenLost;
}

void QemuSystem::KillQemuForTest() {
  if (process_) process_->Stop();
}

void QemuSystem::SelectDevice(int bus, int device) {
  PCI_System::SelectDevice(bus, device);
  windowPhysical_ = memBase & 0xFFFFFFF0u;
}

bool QemuSystem::MapWindow(uint32_t, uint32_t) {
  // Extra windows are reached with the same loads and stores; nothing to map.
  return true;
}

void QemuSystem::UnmapWindow() {}

void QemuSystem::WritePort32(uint16_t port, uint32_t value) {
  // The host bridges of real PCs ignore bits 1-0 of CONFIG_ADDRESS (a
  // configuration cycle always fetches a whole dword); QEMU's i440FX takes
  // them as a byte offset and answers the dword that starts there. Clearing
  // them makes QEMU's bridge answer as a PC's does.
  if (port == kConfigAddressPort) value &= ~3u;
  Guarded(0, [&](QtestClient& q) {
    q.outl(port, value);
    return 0;
  });
}

uint32_t QemuSystem::ReadPort32(uint16_t port) {
  return Guarded(0xFFFFFFFFu, [&](QtestClient& q) { return q.inl(port); });
}

void QemuSystem::WriteMem32(uint32_t offset, uint32_t value) {
  if (windowPhysical_ == 0) return;
  const uint64_t address = uint64_t{windowPhysical_} + (offset & 0xFFF);
  Guarded(0, [&](QtestClient& q) {
    // The serial ROM and MII are clocked by thousands of CSR9 writes, each
    // answered only by "OK": they are posted, and the next other access
    // collects their replies. Every other register write waits for its
    // reply, since the program may touch the DMA block right after it (a
    // write that stops the chip must have landed before descriptors change).
    if ((offset & 0xFFF) == kCsr9) {
      q.PostedWritel(address, value);
    } else {
      q.writel(address, value);
    }
    return 0;
  });
}

uint32_t QemuSystem::ReadMem32(uint32_t offset) {
  if (windowPhysical_ == 0) return 0;
  return Guarded(0xFFFFFFFFu, [&](QtestClient& q) { return q.readl(uint64_t{windowPhysical_} + (offset & 0xFFF)); });
}

void QemuSystem::WriteMem16(uint32_t index, uint16_t value) {
  if (windowPhysical_ == 0) return;
  Guarded(0, [&](QtestClient& q) {
    q.writew(uint64_t{windowPhysical_} + 2 * uint64_t{index & 0xFFF}, value);
    return 0;
  });
}

uint16_t QemuSystem::ReadMem16(uint32_t index) {
  if (windowPhysical_ == 0) return 0;
  return Guarded(uint16_t{0xFFFF},
                 [&](QtestClient& q) { return q.readw(uint64_t{windowPhysical_} + 2 * uint64_t{index & 0xFFF}); });
}

void QemuSystem::WriteMem8(uint32_t offset, uint8_t value) {
  if (windowPhysical_ == 0) return;
  Guarded(0, [&](QtestClient& q) {
    q.writeb(uint64_t{windowPhysical_} + (offset & 0xFFF), value);
    return 0;
  });
}

uint8_t QemuSystem::ReadMem8(uint32_t offset) {
  if (windowPhysical_ == 0) return 0;
  return Guarded(uint8_t{0xFF}, [&](QtestClient& q) { return q.readb(uint64_t{windowPhysical_} + (offset & 0xFFF)); });
}

void QemuSystem::StartTimeout(int seconds) { deadline = WallClockSeconds() + seconds + 1; }

bool QemuSystem::TimedOut() { return WallClockSeconds() >= deadline; }

void QemuSystem::DelayMicroseconds(uint32_t microseconds) { host_time::DelayMicroseconds(microseconds); }

void QemuSystem::SleepMilliseconds(uint32_t milliseconds) { host_time::SleepMilliseconds(milliseconds); }

int64_t QemuSystem::WallClockSeconds() { return host_time::WallClockSeconds(); }

uint64_t QemuSystem::MonotonicMicroseconds() { return host_time::MonotonicMicroseconds(); }
