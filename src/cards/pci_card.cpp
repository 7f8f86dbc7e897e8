/*
 * Gives the default behaviour every PCI card inherits. It reads the card's identity from
 * configuration space and answers the virtual queries with fixed values. It runs the echo test
 * loop and moves frames through the function table of the card's packet engine. The card owns
 * `adapter` and deletes it on destruction. The packet calls depend on a successful
 * `OpenPacketEngine`, and each does nothing while the engine's `service` entry is null.
 */
#include "cards/pci_card.h"

#include <cstring>

#include "cards/engine_diagnostics.h"
#include "hw/adapter.h"
#include "hw/r83drv.h"
#include "net/echo_client.h"
#include "net/echo_reporter.h"
#include "pci/pci_system.h"
#include "pci/sys_access.h"

PCI_Card::PCI_Card(PCI_System* owner) : system(owner) {}

// The card owns the engine record; a card that never opened an engine holds null, which `delete`
// ignores.
PCI_Card::~PCI_Card() { delete adapter; }

void PCI_Card::SetReporters(EchoReporter* first, EchoReporter* second) {
  reporter1 = first;
  reporter2 = second;
}

// The same loop with no stop check, so only the client finishing or failing ends it.
const char* PCI_Card::RunEchoTest(EchoReporter* first, EchoReporter* second, int packetCount,
                                  EthernetAddress server) {
  return RunEchoTestUntil(first, second, packetCount, server, nullptr);
}

const char* PCI_Card::RunEchoTestUntil(EchoReporter* first, EchoReporter* second, int packetCount,
                                       EthernetAddress server, bool (*stop)()) {
  // Each failure before the loop is reported to `reporter2` only and returns the same text.
  EchoClient client(first, second);
  client.serverAddress = server;
  if (!client.Attach(this)) {
    if (reporter2) reporter2->Result("Could not set the desired card");
    return "Could not set the desired card";
  }
  if (!client.SetPacketCount(packetCount)) {
    if (reporter2) reporter2->Result("Aborted - Bad packet count");
    return "Aborted - Bad packet count";
  }
  // Each pass checks the stop request first, then runs one step, then checks for completion, then
  // checks for an idle client.
  for (;;) {
    if (stop != nullptr && stop()) {
      client.Abort("Echo test interrupted");
      return "Echo test interrupted";
    }
    if (client.Step() != 0) return "Echo Test Failed";
    if (client.IsDone()) return nullptr;
    // A client that stopped without finishing would never become done.
    if (client.state == EchoClient::kIdle) return "Echo Test Failed";
  }
}

// Configuration dword 0x00 holds the vendor ID in its low 16 bits and the device ID in its high 16
// bits; 0x2C holds the subsystem IDs in the same layout.
uint16_t PCI_Card::VendorId() { return static_cast<uint16_t>(sys_config_read(system, 0x00)); }
uint16_t PCI_Card::DeviceId() { return static_cast<uint16_t>(sys_config_read(system, 0x00) >> 16); }
uint16_t PCI_Card::SubsystemVendorId() { return static_cast<uint16_t>(sys_config_read(system, 0x2C)); }
uint16_t PCI_Card::SubsystemId() { return static_cast<uint16_t>(sys_config_read(system, 0x2C) >> 16); }
// Dword 0x08: the revision ID is the low byte, the subclass bits 23..16 and the base class bits
// 31..24.
uint8_t PCI_Card::BaseClass() { return static_cast<uint8_t>(sys_config_read(system, 0x08) >> 24); }
uint8_t PCI_Card::SubClass() { return static_cast<uint8_t>(sys_config_read(system, 0x08) >> 16); }
uint8_t PCI_Card::RevisionId() { return static_cast<uint8_t>(sys_config_read(system, 0x08)); }

void PCI_Card::SetPort(int index) { port = index; }
int PCI_Card::GetPort() { return 0; }
int PCI_Card::Reserved1() { return 0; }
uint32_t PCI_Card::PhyId() { return 0; }
bool PCI_Card::Is64BitSlot() { return false; }
int PCI_Card::Reserved2() { return 1; }
int PCI_Card::PortCount() { return 1; }
const char* PCI_Card::Reset() { return nullptr; }

// Counts entries up to the null terminator; a null list counts 0.
int PCI_Card::CountNames(TestNameList names) {
  int count = 0;
  if (names != nullptr)
    while (names[count] != nullptr) ++count;
  return count;
}

int PCI_Card::BoardTestCount() { return CountNames(BoardTestNames()); }
int PCI_Card::ExtraTestCount() { return CountNames(ExtraTestNames()); }

void PCI_Card::WriteRegister(int, uint32_t, uint32_t) {}
void PCI_Card::BuildEepromImage(uint16_t*, EthernetAddress) {}

// A card without flash reads all zeros; a zero or negative length leaves the buffer untouched.
void PCI_Card::ReadFlash(uint32_t, uint8_t* buffer, int length) {
  if (length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
}

// ---- Packet operations on the card's engine (valid between a successful
// OpenPacketEngine and ClosePacketEngine) ----

namespace {
// A ring that frees no descriptor for this long belongs to a chip that has
// stopped transmitting; the frame is dropped rather than hanging the program.
constexpr uint64_t kTransmitWaitMicros = 2000000;
// Polling every 10 µs for at most 2 s is roughly 200000 tries, fewer because each try also runs
// `service`.
constexpr int kTransmitPollMicros = 10;

// A card whose engine was never initialised has an empty operation table; the
// packet operations then do nothing.
bool EngineReady(const Adapter* adapter) { return adapter != nullptr && adapter->service != nullptr; }
}  // namespace

void PCI_Card::SendPacket(const uint8_t* frame, int length) {
  // A length of 0 passes and sends a zero-length descriptor; a negative one sends nothing. No
  // result is returned, so a dropped frame goes unnoticed.
  if (!EngineReady(adapter) || length < 0) return;
  // One buffer holds a whole frame; a longer one is cut to what the engine sends.
  const uint32_t bytes = static_cast<uint32_t>(length) > R83_MAX_FRAME ? R83_MAX_FRAME : static_cast<uint32_t>(length);
  const uint64_t start = system->MonotonicMicroseconds();
  for (;;) {
    adapter->service(adapter);  // reclaims finished transmissions
    uint32_t count = 1;
    // `count` goes in as the number of descriptors wanted and comes back as the number granted; 0
    // means the ring is full and `td` is not used.
    TxDesc* td = adapter->tx_reserve(adapter, &count);
    if (count != 0) {
      std::memcpy(td->buf, frame, bytes);
      td->len = bytes;
      adapter->tx_send(adapter, td, 1);
      return;
    }
    // Unsigned subtraction of monotonic readings gives the elapsed time.
    if (system->MonotonicMicroseconds() - start >= kTransmitWaitMicros) return;
    sys_delay(system, kTransmitPollMicros);
  }
}

// `buffer` must hold the frame's full `len`; on false, `*length` is left unchanged.
bool PCI_Card::ReceivePacket(uint8_t* buffer, int* length) {
  if (!EngineReady(adapter)) return false;
  adapter->service(adapter);  // moves new frames onto rxready
  RxDesc* rd = adapter->rxready;
  if (rd == nullptr) return false;
  // The descriptor is unlinked before copying and handed back with `rx_return` only after the
  // copy, so the engine cannot refill it while it is being read.
  adapter->rxready = rd->next;
  std::memcpy(buffer, rd->buf, rd->len);
  *length = static_cast<int>(rd->len);
  adapter->rx_return(adapter, rd);
  return true;
}

void PCI_Card::ClosePacketEngine() {
  if (!EngineReady(adapter)) return;
  // Logged before shutdown, so the line shows the registers as the engine left them.
  LogEngineState(adapter, "closing");
  adapter->shutdown(adapter);
  adapter->close(adapter);
}
