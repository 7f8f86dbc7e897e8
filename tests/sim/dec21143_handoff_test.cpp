// The order in which a driver hands memory to the 21143. The chip's DMA runs
// on its own time, so a driver that lets the chip see a descriptor before its
// fields are complete is caught. The driver here is a test double: it makes its
// stores one by one, with the bench clock running between them (as a CPU that
// is busy elsewhere between two stores), in the order the packet engine uses
// and in a wrong one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "board_bench.h"
#include "ethernet_test_station.h"

namespace {

constexpr uint8_t kBoardMac[6] = {0x00, 0x40, 0x05, 0x12, 0x34, 0x56};
constexpr uint8_t kPeer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
constexpr uint32_t kOwn = 0x80000000;
constexpr uint64_t kGapMicros = 100;  // between two of the driver's stores

struct Store {
  uint32_t offset;  // in the DMA block
  uint32_t value;
};

// A DMA-block offset as the chip addresses it.
constexpr uint32_t Phys(uint32_t offset) { return static_cast<uint32_t>(sim::MachineOptions::kDefaultDmaBase) + offset; }

// The driver double: each store, then the bench goes on for a while (the chip
// works, and `meanwhile` lets the wire do its part).
void Hand(BoardBench& bench, const std::vector<Store>& stores, const std::function<void()>& meanwhile = {}) {
  for (const Store& s : stores) {
    bench.setWord(s.offset, s.value);
    if (meanwhile) meanwhile();
    bench.skip(kGapMicros);
  }
  bench.skip(1000);
}

// A frame handed to a transmit process that polls on its own (CSR0 TAP: every
// 82 us): OWN must come last.
TEST(Dec21143HandOff, TransmitDescriptorOwnLast) {
  const std::vector<uint8_t> frame = TestFrame(kPeer, kBoardMac, 200, 3);
  const uint32_t tdes1 = 0x62000000 | 200;  // FS, LS, end of ring
  struct Case {
    const char* order;
    std::vector<Store> stores;
    bool sent;
  } cases[] = {
      {"the engine's: control, buffer, then OWN",
       {{0x04, tdes1}, {0x08, Phys(0x1000)}, {0x0C, 0}, {0x00, kOwn}}, true},
      {"OWN before the buffer address and length",
       {{0x00, kOwn}, {0x04, tdes1}, {0x08, Phys(0x1000)}, {0x0C, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    BoardBench bench(BoardConfig(sim::BoardModel::R83));
    RecordingStation station;
    bench.segment().attach(&station);
    std::memcpy(bench.dma(0x1000), frame.data(), frame.size());
    bench.descriptor(0x00, 0, 0x02000000);  // the host's, empty
    bench.setCsr(0, 1u << 17);              // automatic poll
    bench.setCsr(4, bench.phys(0));
    bench.setCsr(6, 0x020C2200);            // MII port, full duplex, transmit on
    bench.skip(1000);
    Hand(bench, c.stores);
    const bool sent = station.frames.size() == 1 && station.frames[0] == frame;
    EXPECT_EQ(sent, c.sent);
  }
}

// A setup frame: its buffer must hold the addresses before the descriptor is
// handed over and the chip told.
TEST(Dec21143HandOff, SetupFrameFilledFirst) {
  const uint8_t address[6] = {0x02, 0x13, 0xD8, 0x00, 0x00, 0x42};
  std::vector<uint8_t> setup(192, 0xFF);  // broadcast in every perfect slot
  for (int slot = 0; slot < 16; ++slot) {
    for (int i = 0; i < 3; ++i) {
      setup[12 * slot + 4 * i] = address[2 * i];
      setup[12 * slot + 4 * i + 1] = address[2 * i + 1];
    }
  }
  struct Case {
    const char* order;
    bool fillFirst;
    bool received;
  } cases[] = {{"the engine's: buffer, descriptor, poll demand", true, true},
               {"descriptor and poll demand, then the buffer", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    BoardBench bench(BoardConfig(sim::BoardModel::R83));
    RecordingStation station;
    bench.segment().attach(&station);
    bench.descriptor(0x800, kOwn, 0x02000000 | 1518, bench.phys(0x2000));
    bench.setCsr(3, bench.phys(0x800));
    bench.setCsr(4, bench.phys(0));
    bench.setCsr(6, 0x020C2202);  // transmit and receive on, perfect filtering
    bench.skip(1000);
    auto fill = [&] { std::memcpy(bench.dma(0x1000), setup.data(), setup.size()); };
    if (c.fillFirst) fill();
    bench.descriptor(0x00, kOwn, 0x0A000000 | 192, bench.phys(0x1000));  // setup, end of ring
    bench.setCsr(1, 0);
    bench.skip(kGapMicros);
    if (!c.fillFirst) fill();
    bench.skip(1000);
    std::vector<uint8_t> to = TestFrame(address, kPeer, 100, 1);
    bench.segment().transmit(&station, to.data(), to.size());
    bench.skip(1000);
    EXPECT_EQ(bench.board().stats().framesReceived, c.received ? 1u : 0u);
  }
}

// A receive buffer goes back to the chip with its address before OWN; frames
// keep arriving meanwhile.
TEST(Dec21143HandOff, ReceiveBufferAddressBeforeOwn) {
  const std::vector<uint8_t> frame = TestFrame(kBoardMac, kPeer, 100, 5);
  struct Case {
    const char* order;
    std::vector<Store> stores;
    bool inItsBuffer;
  } cases[] = {
      {"the engine's: buffer address, then OWN", {{0x808, Phys(0x2000)}, {0x800, kOwn}}, true},
      {"OWN before the buffer address", {{0x800, kOwn}, {0x808, Phys(0x2000)}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    BoardBench bench(BoardConfig(sim::BoardModel::R83));
    RecordingStation station;
    bench.segment().attach(&station);
    // The descriptor still points at the buffer it had before.
    bench.descriptor(0x800, 0, 0x02000000 | 1518, bench.phys(0x3000));
    bench.setCsr(3, bench.phys(0x800));
    bench.setCsr(6, 0x020C0242);  // receive on, promiscuous, full duplex
    bench.skip(1000);
    Hand(bench, c.stores, [&] { bench.segment().transmit(&station, frame.data(), frame.size()); });
    const bool inItsBuffer = std::memcmp(bench.dma(0x2000), frame.data(), frame.size()) == 0;
    EXPECT_EQ(inItsBuffer, c.inItsBuffer);
  }
}

}  // namespace
