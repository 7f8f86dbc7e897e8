#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/csr9_lines.h"
#include "sim/ethernet_link.h"
#include "sim/pci_function.h"
#include "sim/setup_filter.h"

namespace sim {

class SerialEeprom;
class Lxt97xPhy;

// How a board builds its controller.
struct Dec21143Options {
  std::string name;
  uint8_t revision = 0x41;
  // The wake-up LAN and SecureON registers (CWUA0/1, SOP0/1, CWUC) of the later
  // parts; without them 0x44 to 0x54 are reserved and read 0.
  bool wakeUpLan = true;
  // The SIA's 10BASE-T lines go to the connector (a board without a PHY);
  // otherwise they are not wired and the SIA never sees a link.
  bool siaWired = false;
  uint16_t command = 0x0007;  // what the firmware left in CFCS
  uint8_t interruptLine = 0x0B;
  std::optional<uint32_t> ioBase;   // none: the firmware assigns one
  std::optional<uint32_t> memBase;
};

// Defects of the controller part of a board (EEPROM and PHY defects live in
// their own models).
struct Dec21143Faults {
  struct ConfigBits {
    uint8_t offset = 0;
    uint32_t bits = 0;
  };
  struct CsrBits {
    int csr = -1;
    uint32_t bits = 0;
  };
  std::vector<ConfigBits> configWritable;  // read-only configuration bits that take writes
  uint16_t statusBits = 0;                 // CFCS status bits raised at power-up
  int csrAnswersDisabled = -1;             // this CSR still decodes with I/O and memory off
  CsrBits csrWritable;                     // read-only CSR bits that take writes
  CsrBits csrWrongValue;                   // CSR bits that always read inverted
  bool loopbackDrops = false;              // looped-back frames are lost
  int loopbackCorruptByte = -1;            // this byte of a looped-back frame arrives inverted
  bool dmaWithoutBusMaster = false;        // DMA ignores the bus-master enable
  uint32_t rxCrcErrorEvery = 0;            // every Nth received frame has a bad CRC
};

// The DEC 21143 Ethernet controller (1011:0019) as its PCI function: the
// configuration registers, CSR0 to CSR15 in I/O and memory space, the serial-ROM
// and MII lines of CSR9, and the descriptor-based transmit and receive DMA with
// the setup-frame address filter. Its port is an Ethernet station; the MII data
// path goes through the PHY (loopback, link) to the wire.
//
// The DMA processes run on the chip's own time (dec21143_dma.cpp): poll
// demands, process starts and the automatic poll schedule their steps, which
// happen in tick() when the bench clock reaches them, so a polling program
// sees progress without interrupts and a program that hands memory over in the
// wrong order is caught.
class Dec21143 : public PciFunction, public EthernetStation {
 public:
  static constexpr uint16_t kVendor = 0x1011;
  static constexpr uint16_t kDevice = 0x0019;
  static constexpr uint32_t kCsrBytes = 128;

  explicit Dec21143(const Dec21143Options& options, const Dec21143Faults& faults = {});
  ~Dec21143() override;

  // ---- Wiring by the board (before powerUp) ----
  // Either may be null (not fitted). The chip does not own them.
  void connect(SerialEeprom* eeprom, Lxt97xPhy* phy);
  void setMdioFault(Csr9Lines::MdioFault fault) { csr9_.setMdioFault(fault); }
  // Power-on: all registers to their reset values, then the serial-ROM autoload
  // of the subsystem IDs (words 0, 1) and the CIS pointer (words 2, 3).
  void powerUp();
  // The segment the port is cabled to (null: no cable). Not owned.
  void attachWire(EthernetWire* wire);
  EthernetWire* wire() const { return wire_; }

  // ---- PciFunction ----
  void configWrite(uint8_t offset, uint32_t value, uint32_t byteEnables) override;
  uint32_t ioRead(int bar, uint32_t offset, int width) override;
  void ioWrite(int bar, uint32_t offset, uint32_t value, int width) override;
  uint32_t memRead(int bar, uint32_t offset, int width) override;
  void memWrite(int bar, uint32_t offset, uint32_t value, int width) override;
  void tick(uint64_t nowMicros) override;
  int decodeIo(uint32_t port) const override;
  int decodeMem(uint64_t address) const override;

  // ---- EthernetStation: a frame from the wire ----
  void receiveFrame(const uint8_t* frame, size_t length) override;

  // ---- For benches and tests (not visible on the bus) ----
  struct Stats {
    uint64_t framesSent = 0;      // put on the wire
    uint64_t framesLooped = 0;    // looped back inside the chip or by the PHY
    uint64_t framesReceived = 0;  // written into receive descriptors
    uint64_t framesMissed = 0;    // lost for want of a receive descriptor
    uint64_t setupFrames = 0;
    uint64_t framesDeferred = 0;   // half duplex: waited for a busy wire
    uint64_t framesCollided = 0;   // half duplex: sent after one or more collisions
    uint64_t framesAbandoned = 0;  // half duplex: given up after 16 collisions
    uint64_t framesLateCollision = 0;  // half duplex: given up after a collision past the slot time
    uint64_t underflows = 0;       // cut off when the transmit FIFO ran dry
  };
  const Stats& stats() const { return stats_; }
  const SetupFilter& filter() const { return filter_; }
  const Dec21143Faults& faults() const { return faults_; }
  bool asleep() const;

 protected:
  // After every write of CSR9 (the board persists a programmed EEPROM).
  virtual void serialRomActivity() {}

 private:
  enum class TxState { Stopped, Running, Suspended };
  enum class RxState { Stopped, Running, Suspended };
  // The next step of each process.
  enum class TxStep { Idle, Fetch, Buffer, Wire, WriteBack };
  enum class RxStep { Idle, Fetch, Buffer, WriteBack, LookAhead };
  // Where a received frame came from (the descriptor's data type field).
  enum class Source { Wire = 0, InternalLoopback = 1, ExternalLoopback = 2 };

  struct Inbound {
    std::vector<uint8_t> frame;  // without CRC
    uint32_t fcs = 0;            // the check sequence that came with it
    Source source = Source::Wire;
    uint64_t arrives = 0;        // bench nanoseconds when its last bit is in
    bool altered = false;        // bytes changed after their check sequence was made
  };

  // Configuration space.
  void defineConfig(const Dec21143Options& options);
  void autoload();

  // CSRs.
  uint32_t readCsr(uint32_t offset);
  void writeCsr(uint32_t offset, uint32_t value);
  uint32_t readAccess(uint32_t offset, int width);
  void writeAccess(uint32_t offset, uint32_t value, int width);
  uint32_t csrValue(int n, bool consume);
  uint32_t csr5() const;
  void writeCsr6(uint32_t value);
  void softwareReset();
  void raise(uint32_t bits);
  void updateSummaries();

  // DMA (dec21143_dma.cpp).
  uint64_t nowNanos() const;
  bool canDma() const;
  bool claimed(uint32_t address, size_t length);
  bool dmaIn(uint32_t address, void* data, size_t length);
  bool dmaOut(uint32_t address, const void* data, size_t length);
  uint32_t nextDescriptor(uint32_t current, uint32_t des1, uint32_t des3, uint32_t base) const;
  // Transmit steps.
  void demandTransmit();
  void suspendTransmit();
  void runTransmit(uint64_t now);
  void fetchTransmitDescriptor();
  void readTransmitBuffers();
  void finishTransmission();
  bool underflows(size_t length, unsigned megabits) const;
  uint64_t bufferNanos(size_t bytes) const;
  void writeTransmitStatus();
  uint32_t sendFrame(uint32_t tdes1, uint64_t start, uint64_t* done);
  unsigned portMegabits() const;
  uint32_t carrierLoss() const;
  void loadSetupFrame(uint32_t tdes1, uint32_t tdes2);
  void loopBack(const std::vector<uint8_t>& frame, Source source, uint64_t arrives);
  // Receive steps.
  bool lineReceives() const;
  bool siaActive() const;
  bool siaLinkUp() const;
  void followSiaLink();
  void queueInbound(Inbound&& in);
  bool passesFilter(const uint8_t* destination) const;
  void runReceive(uint64_t now);
  void beginFrame();
  void fetchReceiveDescriptor();
  void writeReceiveBuffers();
  void writeReceiveStatus();
  void startReceive();
  void lookAhead();
  void receivePollDemand();
  void missFrame();

  Dec21143Faults faults_;
  bool wakeUpLan_;
  bool siaWired_;
  bool siaLink_ = false;  // as CSR12 last showed it

  SerialEeprom* eeprom_ = nullptr;
  Lxt97xPhy* phy_ = nullptr;
  Csr9Lines csr9_{nullptr, nullptr};
  EthernetWire* wire_ = nullptr;
  bool cableLink_ = false;
  bool phyInterrupt_ = false;

  // CSRs as stored.
  uint32_t csr0_ = 0;
  uint32_t csr3_ = 0;
  uint32_t csr4_ = 0;
  uint32_t status_ = 0;  // CSR5 event bits
  uint32_t csr6_ = 0;
  uint32_t csr7_ = 0;
  uint32_t missed_ = 0;  // CSR8 missed-frame counter with its overflow bit
  uint32_t fifoOverflows_ = 0;  // CSR8 FIFO overflow counter with its overflow bit, from bit 17
  uint32_t csr10_ = 0;
  uint32_t csr11_ = 0;
  uint32_t csr13_ = 0;
  uint32_t csr14_ = 0;
  uint32_t csr15_ = 0;
  uint32_t faultOverlay_ = 0;  // the fault's writable bits as last written

  // Processes.
  TxState tx_ = TxState::Stopped;
  RxState rx_ = RxState::Stopped;
  uint32_t txCurrent_ = 0;
  uint32_t rxCurrent_ = 0;
  std::vector<uint8_t> txFrame_;
  bool txFrameOpen_ = false;
  uint64_t nextAutoPoll_ = 0;
  TxStep txStep_ = TxStep::Idle;
  uint64_t txDue_ = 0;            // bench nanoseconds of the next transmit step
  uint32_t txDesc_[4] = {};       // the descriptor as fetched
  uint32_t txStatus_ = 0;         // what its write-back will say
  bool txCloses_ = true;          // it ends a frame (or is a setup or empty one)
  uint64_t portFreeNanos_ = 0;    // when the port has sent its last bit
  RxStep rxStep_ = RxStep::Idle;
  uint64_t rxDue_ = 0;
  uint32_t rxDesc_[4] = {};
  std::vector<uint8_t> rxFrame_;  // the frame being stored, with its CRC
  uint32_t rxFrameStatus_ = 0;    // the status its last descriptor gets
  size_t rxDone_ = 0;             // bytes of it stored so far
  int rxDescriptors_ = 0;         // descriptors it has filled
  uint32_t rxLastAt_ = 0;
  uint32_t rxLastStatus_ = 0;

  SetupFilter filter_;
  std::deque<Inbound> inbound_;
  uint64_t framesCounted_ = 0;  // for the CRC-error fault
  bool working_ = false;         // re-entry guard of the DMA engine
  bool busError_ = false;        // a master abort stopped all DMA until reset
  Stats stats_;
};

}  // namespace sim
