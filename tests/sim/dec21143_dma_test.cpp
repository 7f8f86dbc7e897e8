// The 21143's transmit and receive processes: loopbacks, descriptor lists in
// ring and chained mode, setup-frame filtering, receive buffer unavailable,
// bus-master gating and the data-path faults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_bench.h"
#include "hw/mii.h"
#include "ethernet_test_station.h"
#include "sim/ethernet_crc.h"
#include "sim/lxt97x_phy.h"
#include "sim/setup_filter.h"

namespace {

using sim::BoardModel;
using sim::BoardVariant;

// Reference CRC-32 of IEEE 802.3, bit by bit.
uint32_t Crc32(const uint8_t* data, size_t length) {
  uint32_t r = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool feedback = ((r ^ (data[i] >> bit)) & 1) != 0;
      r = (r >> 1) ^ (feedback ? 0xEDB88320u : 0);
    }
  }
  return ~r;
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame) {
  const uint32_t crc = Crc32(frame.data(), frame.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return frame;
}

constexpr uint8_t kBoardMac[6] = {0x00, 0x40, 0x05, 0x12, 0x34, 0x56};
constexpr uint8_t kPeer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};

TEST(EthernetCrc, MatchesTheStandardCheckValue) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(digits, 9), 0xCBF43926u);
  EXPECT_EQ(sim::EthernetFcs(digits, 9), 0xCBF43926u);
  EXPECT_EQ(sim::EthernetCrcRegister(digits, 9), 0x340BC6D9u);
  // Every length and alignment against the bit-by-bit reference.
  std::vector<uint8_t> bytes(1600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
  for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 60, 61, 1514}) {
    for (size_t offset : {0, 3}) {
      EXPECT_EQ(sim::EthernetFcs(bytes.data() + offset, length), Crc32(bytes.data() + offset, length))
          << length << " at " << offset;
    }
  }
  const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(sim::SetupFilter::HashIndex(broadcast), 255);
}

// The card's reset as a driver does it: the chip's software reset, the PHY's
// reset through MII register 0, the part out of sleep, and the PHY's time to
// come out of reset and negotiate.
void ResetBoard(BoardBench& b) {
  b.setCsr(0, 1);
  b.skip(2);
  adapter_mii_write(b.adapter(), 0, 0x8000);
  b.setCfg(0x40, 0);
  b.skip(sim::Lxt97xPhy::kResetMicros + sim::Lxt97xPhy::kBreakLinkMicros + sim::Lxt97xPhy::kPageExchangeMicros);
}

// ---- Loopback ----
// Operating mode 01 turns the frame round inside the chip, 10 through the
// PHY's own loopback (MII control bit 14); either way nothing reaches the
// cable, and the receive descriptor says which loopback brought the frame.

struct LoopCase {
  BoardModel model;
  BoardVariant variant;
  uint32_t operatingMode;
  uint16_t phyControl;
  uint32_t dataType;
  const char* name;
};

const LoopCase kLoops[] = {
    {BoardModel::R83, BoardVariant::Tx, 0x400, 0x2000, 1, "R83_TX_internal"},
    {BoardModel::R83, BoardVariant::Tx, 0x800, 0x6000, 2, "R83_TX_phy"},
    {BoardModel::R51, BoardVariant::Tx, 0x800, 0x6000, 2, "R51_TX_phy"},
    {BoardModel::R83, BoardVariant::Fx, 0x800, 0x6000, 2, "R83_FX_phy"},
};

class Loopback : public testing::TestWithParam<LoopCase> {};

TEST_P(Loopback, FrameComesBackIntactWithItsCrc) {
  const LoopCase& k = GetParam();
  BoardBench b(BoardConfig(k.model, k.variant));
  RecordingStation wire;
  b.segment().attach(&wire);
  ResetBoard(b);
  adapter_mii_write(b.adapter(), 0, k.phyControl);
  std::vector<uint8_t> sent(256);
  for (int i = 0; i < 256; ++i) sent[i] = static_cast<uint8_t>(i);
  std::memcpy(b.dma(0x100), sent.data(), sent.size());
  b.descriptor(0x00, 0x80000000, 0x62000000 | 256, b.phys(0x100));  // LS, FS, end of ring
  b.descriptor(0x800, 0x80000000, 0x02000000 | 1518, b.phys(0x820));
  b.setCsr(4, b.phys(0));
  b.setCsr(3, b.phys(0x800));
  b.setCsr(6, 0x020C0040 | k.operatingMode | 0x2002);  // promiscuous: the frame is for 00:01:02:03:04:05
  b.skip(1000);
  EXPECT_EQ(b.word(0x00), 0u);  // sent without error
  // Received: FS, LS, 256 bytes + CRC, no errors; bytes 12 and 13 (0x0c0d)
  // make it a type frame.
  EXPECT_EQ(b.word(0x800), 260u << 16 | 0x320 | k.dataType << 12);
  EXPECT_EQ(std::vector<uint8_t>(b.dma(0x820), b.dma(0x820 + 260)), WithCrc(sent));
  EXPECT_EQ(b.csr(5) & 0x45, 0x44u);  // RI, TU (ring of one); no TI without IC
  EXPECT_TRUE(wire.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, Loopback, testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Transmit to the wire ----
// The chip works on its own time: after a start, a poll demand or a frame on
// the wire the tests let the bench clock run before they look.

class Dec21143Wire : public testing::Test {
 protected:
  Dec21143Wire() : b(BoardConfig(BoardModel::R83)) {
    b.segment().attach(&peer);
    reset();
  }

  // The card's reset, and the time the PHY then takes to negotiate its link.
  void reset() { ResetBoard(b); }

  // CSR6 with the MII port, heartbeat off, and the given bits.
  void start(uint32_t bits) { b.setCsr(6, 0x020C0000 | bits); }

  std::vector<uint8_t> frame(size_t length, uint8_t seed = 0) { return TestFrame(kBoardMac, kPeer, length, seed); }

  void put(uint32_t offset, const std::vector<uint8_t>& bytes) { std::memcpy(b.dma(offset), bytes.data(), bytes.size()); }

  // A 10 Mb/s wire, the PHY forced to it in half or full duplex.
  void tenMegabits(bool fullDuplex) {
    b.segment().setPacing(10, &b.machine().clock());
    adapter_mii_write(b.adapter(), 0, fullDuplex ? 0x0100 : 0x0000);
    b.skip(sim::Lxt97xPhy::kResetMicros + 1000);
  }

  // `count` frames of `length` bytes for the peer, one per descriptor of a
  // ring at 0, and the transmit list set to it.
  void queueFrames(uint32_t count, size_t length) {
    for (uint32_t i = 0; i < count; ++i) {
      put(0x1000 + 0x600 * i, TestFrame(kPeer, kBoardMac, length, static_cast<uint8_t>(i)));
      b.descriptor(16 * i, 0x80000000, (i == count - 1 ? 0x62000000u : 0x60000000u) | static_cast<uint32_t>(length),
                   b.phys(0x1000 + 0x600 * i));
    }
    b.setCsr(4, b.phys(0));
  }
  // Starts transmission and lets the clock run until the last of them came
  // back, for at most `waitMillis`.
  void sendQueued(uint32_t count, uint32_t csr6Bits, int waitMillis) {
    start(0x2000 | csr6Bits);
    for (int n = 0; n < waitMillis && b.word(16 * (count - 1)) & 0x80000000; ++n) b.skip(1000);
  }

  size_t framesFromBoard() const {
    size_t n = 0;
    for (const auto& f : peer.frames) n += std::equal(kBoardMac, kBoardMac + 6, f.begin() + 6) ? 1 : 0;
    return n;
  }

  BoardBench b;
  RecordingStation peer;
};

TEST_F(Dec21143Wire, RingWithSkipLengthAndBothBuffers) {
  const auto f1 = TestFrame(kPeer, kBoardMac, 150, 1);
  const auto f2 = TestFrame(kPeer, kBoardMac, 50, 2);
  put(0x1000, f1);
  put(0x2000, f2);
  // Descriptors 24 bytes apart (skip 2 longwords): f1 in two buffers with IC,
  // f2 over two descriptors, the last with TER.
  b.setCsr(0, 2 << 2);
  b.descriptor(0x00, 0x80000000, 0xE0000000 | 50 << 11 | 100, b.phys(0x1000), b.phys(0x1064));
  b.descriptor(0x18, 0x80000000, 0x20000000 | 20, b.phys(0x2000));
  b.descriptor(0x30, 0x80000000, 0x42000000 | 30, b.phys(0x2014));
  b.setCsr(4, b.phys(0));
  start(0x2000);
  b.skip(2000);
  ASSERT_EQ(peer.frames.size(), 2u);
  EXPECT_EQ(peer.frames[0], f1);
  std::vector<uint8_t> padded = f2;
  padded.resize(60, 0);
  EXPECT_EQ(peer.frames[1], padded);
  EXPECT_EQ(b.word(0x00), 0u);
  EXPECT_EQ(b.word(0x18), 0u);
  EXPECT_EQ(b.word(0x30), 0u);
  // Back at the first descriptor, which the host owns now: suspended.
  EXPECT_EQ(b.csr(5) & 0x00700005, 0x00600005u);  // TS 6, TU, TI
  // A poll demand after handing it back sends it again.
  b.setWord(0x00, 0x80000000);
  b.setCsr(1, 0);
  b.skip(2000);
  EXPECT_EQ(peer.frames.size(), 3u);
}

TEST_F(Dec21143Wire, ChainedDescriptors) {
  const uint32_t at[3] = {0x40, 0x300, 0x120};
  for (int i = 0; i < 3; ++i) {
    put(0x1000 + 0x600 * i, TestFrame(kPeer, kBoardMac, 64 + i, static_cast<uint8_t>(i)));
    const uint32_t next = b.phys(at[(i + 1) % 3]);
    b.descriptor(at[i], 0x80000000, 0x61000000 | (64 + i), b.phys(0x1000 + 0x600 * i), next);
  }
  b.setWord(at[2], 0);  // the host keeps the third
  b.setCsr(4, b.phys(at[0]));
  start(0x2000);
  b.skip(2000);
  ASSERT_EQ(peer.frames.size(), 2u);
  EXPECT_EQ(peer.frames[1].size(), 65u);
  EXPECT_EQ(peer.frames[1][14], 15);  // the seed 1 frame
  b.setWord(at[2], 0x80000000);
  b.setCsr(1, 0);
  b.skip(2000);
  ASSERT_EQ(peer.frames.size(), 3u);
  EXPECT_EQ(peer.frames[2].size(), 66u);
}

TEST_F(Dec21143Wire, LinkDownReportsLostCarrier) {
  sim::AdapterBoardConfig c = BoardConfig(BoardModel::R83);
  c.faults.phy.linkDown = true;
  BoardBench down(c);
  RecordingStation station;
  down.segment().attach(&station);
  std::memcpy(down.dma(0x1000), frame(100).data(), 100);
  down.descriptor(0x00, 0x80000000, 0x62000000 | 100, down.phys(0x1000));
  down.setCsr(4, down.phys(0));
  down.setCsr(6, 0x020C2000);
  down.skip(2000);
  EXPECT_EQ(down.word(0x00), 0x00008C00u);  // ES, loss of carrier, no carrier
  EXPECT_TRUE(station.frames.empty());
  EXPECT_EQ(adapter_mii_read(down.adapter(), 1) & 0x0004, 0);
}

// On a paced wire a board sends no faster than its PHY's speed (each frame
// takes its preamble, CRC and gap too), and frames reach it no faster either:
// with its ring full it counts each one it has no buffer for in CSR8.
TEST_F(Dec21143Wire, FramesGoAtTheLineRateAndAFullRingCountsTheRest) {
  struct Case {
    uint16_t phyControl;  // forced speed, full duplex
    unsigned megabits;
  } cases[] = {{0x2100, 100}, {0x0100, 10}};
  constexpr int kFrames = 6;
  constexpr uint32_t kBuffers = 2;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.megabits);
    reset();
    peer.frames.clear();
    b.segment().setPacing(k.megabits, &b.machine().clock());
    adapter_mii_write(b.adapter(), 0, k.phyControl);
    b.skip(sim::Lxt97xPhy::kResetMicros + 1000);
    const uint64_t frameMicros = sim::EthernetSegment::wireNanos(1514, k.megabits) / 1000;
    auto elapsed = [&, t0 = b.machine().clock().monotonicMicros()] { return b.machine().clock().monotonicMicros() - t0; };
    const sim::Dec21143::Stats before = b.board().stats();
    auto taken = [&] {
      return b.board().stats().framesReceived - before.framesReceived + b.board().stats().framesMissed -
             before.framesMissed;
    };

    const auto out = TestFrame(kPeer, kBoardMac, 1514, 3);
    for (int i = 0; i < kFrames; ++i) {
      put(0x1000 + 0x600 * i, out);
      b.descriptor(16 * i, 0x80000000, (i == kFrames - 1 ? 0x62000000u : 0x60000000u) | 1514,
                   b.phys(0x1000 + 0x600 * i));
    }
    for (uint32_t i = 0; i < kBuffers; ++i) b.descriptor(0x800 + 16 * i, 0x80000000, 1518, b.phys(0x4000 + 0x600 * i));
    b.descriptor(0x800 + 16 * kBuffers, 0, 0x02000000);
    b.setCsr(4, b.phys(0));
    b.setCsr(3, b.phys(0x800));
    start(0x2242);  // full duplex, promiscuous, transmit and receive
    // The peer's burst shares the wire: it goes first, one frame after another.
    const auto in = frame(1514, 4);
    for (int i = 0; i < kFrames; ++i) b.segment().transmit(&peer, in.data(), in.size());
    while (peer.frames.size() < kFrames && elapsed() < 4 * kFrames * frameMicros) {
      b.skip(5);
      ASSERT_LE(peer.frames.size() + taken(), elapsed() / frameMicros)
          << elapsed();
    }
    EXPECT_EQ(peer.frames.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(b.board().stats().framesReceived - before.framesReceived, kBuffers);
    EXPECT_EQ(b.csr(8), 0xE0000000u | (kFrames - kBuffers));
  }
}

// Cut-through transmission runs the FIFO dry when the wire takes bytes faster
// than the memory gives them and the threshold leaves too little in hand:
// the descriptor closes with UF, CSR5 shows UNF and the process suspends.
TEST_F(Dec21143Wire, TransmitUnderflowsWhenTheThresholdIsTooLowForTheMemory) {
  struct Case {
    const char* name;
    uint32_t memorySpeed;  // MB/s
    uint16_t phyControl;   // forced speed, full duplex
    uint32_t csr6;         // threshold bits: TR, SF, TTM
    size_t length;
    bool underflow;
  } cases[] = {
      {"fast memory", 133, 0x2100, 0x0000, 1514, false},
      {"slow memory, 128 bytes in hand", 10, 0x2100, 0x0000, 1514, true},
      {"slow memory, 256 bytes in hand", 10, 0x2100, 0x4000, 1514, true},
      {"slow memory, 512 bytes in hand", 10, 0x2100, 0x8000, 1514, false},
      {"slow memory, store and forward", 10, 0x2100, 0x200000, 1514, false},
      {"slow memory, frame within the threshold", 10, 0x2100, 0x0000, 128, false},
      {"10 Mb/s, slower memory, 160 bytes in hand", 1, 0x0100, 0x40C000, 1514, true},
      {"10 Mb/s, memory as fast as the wire", 2, 0x0100, 0x400000, 1514, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    peer.frames.clear();
    b.machine().setMemorySpeed(k.memorySpeed);
    adapter_mii_write(b.adapter(), 0, k.phyControl);
    b.skip(sim::Lxt97xPhy::kResetMicros + 1000);
    put(0x1000, TestFrame(kPeer, kBoardMac, k.length, 1));
    put(0x1800, TestFrame(kPeer, kBoardMac, 60, 2));
    b.descriptor(0x00, 0x80000000, 0x60000000 | k.length, b.phys(0x1000));
    b.descriptor(0x10, 0x80000000, 0x62000000 | 60, b.phys(0x1800));
    b.setCsr(4, b.phys(0));
    b.setCsr(5, 0xFFFFFFFF);
    start(0x2200 | k.csr6);
    b.skip(20000);
    EXPECT_EQ(b.word(0x00), k.underflow ? 0x00008002u : 0u);
    if (k.underflow) {
      EXPECT_TRUE(peer.frames.empty());
      EXPECT_EQ(b.csr(5) & 0x00700020, 0x00600020u);  // UNF, suspended
      EXPECT_EQ(b.word(0x10), 0x80000000u);           // the next one waits
      b.setCsr(1, 0);                                 // a poll demand goes on
      b.skip(1000);
    } else {
      ASSERT_FALSE(peer.frames.empty());
      EXPECT_EQ(peer.frames[0].size(), k.length);
    }
    EXPECT_EQ(b.word(0x10), 0u);  // the short frame always fits
  }
  b.machine().setMemorySpeed(sim::MachineOptions::kDefaultMemorySpeed);
}

// On a half-duplex segment with a second station talking, a board defers to
// a frame on the wire and, when both were waiting for the same moment,
// collides and backs off; TDES0 shows DE and the collision count and the
// frame still goes. In full duplex it does neither.
TEST_F(Dec21143Wire, HalfDuplexDefersToAndCollidesWithAStationTalking) {
  struct Case {
    const char* name;
    bool fullDuplex;
    bool contends;
  } cases[] = {{"half duplex", false, true}, {"full duplex", true, false}};
  constexpr uint32_t kFrames = 4;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    peer.frames.clear();
    tenMegabits(k.fullDuplex);
    // A 1514-byte frame every 2 ms: the wire is busy 62% of the time.
    b.segment().setTalker({0x02, 0, 0, 0, 0, 0x99}, 2000, 1514);
    const sim::Dec21143::Stats before = b.board().stats();
    queueFrames(kFrames, 1514);
    sendQueued(kFrames, k.fullDuplex ? 0x200 : 0, 200);
    b.skip(2000);
    const size_t fromBoard = framesFromBoard();
    EXPECT_EQ(fromBoard, kFrames);
    EXPECT_GT(peer.frames.size(), fromBoard);  // the talker's frames passed too
    uint32_t deferred = 0, collided = 0;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const uint32_t tdes0 = b.word(16 * i);
      EXPECT_EQ(tdes0 & 0xFFFFFF86, 0u) << i << " " << std::hex << tdes0;  // returned, no error
      deferred += tdes0 & 1;
      collided += (tdes0 >> 3 & 0xF) != 0 ? 1 : 0;
    }
    EXPECT_EQ(deferred != 0, k.contends);
    EXPECT_EQ(collided != 0, k.contends);
    EXPECT_EQ(b.board().stats().framesDeferred - before.framesDeferred, deferred);
    EXPECT_EQ(b.board().stats().framesCollided - before.framesCollided, collided);
  }
}

// A station forced to full duplex on the half-duplex wire never backs off:
// talking back to back, it meets the board at every try, and the chip gives
// each frame up after the 16th collision and goes on with the next.
TEST_F(Dec21143Wire, DuplexMismatchEndsInExcessiveCollisions) {
  tenMegabits(false);
  // 1514 bytes hold a 10 Mb/s wire for 1230 µs: one every 1000 µs keeps it full.
  b.segment().setTalker({0x02, 0, 0, 0, 0, 0x99}, 1000, 1514, true);
  b.skip(1500);  // it has started
  queueFrames(2, 100);
  sendQueued(2, 0, 500);
  EXPECT_EQ(b.word(0x00), 0x00008100u);  // ES, EC; the collision count means nothing then
  EXPECT_EQ(b.word(0x10), 0x00008100u);
  EXPECT_EQ(b.board().stats().framesAbandoned, 2u);
  EXPECT_EQ(b.board().stats().framesSent, 0u);
  EXPECT_EQ(framesFromBoard(), 0u);
  EXPECT_FALSE(peer.frames.empty());  // the talker's frames that met nobody went through
}

// A full-duplex station that talks now and then starts in the middle of the
// board's frames: past the first 512 bit times that is a late collision and
// the frame is given up (ES, LC); earlier, an ordinary collision and a retry.
// A full-duplex board sees none of it.
TEST_F(Dec21143Wire, DuplexMismatchShowsAsLateCollisionsOnTheHalfDuplexSide) {
  constexpr uint32_t kFrames = 8;
  for (bool fullDuplex : {false, true}) {
    SCOPED_TRACE(fullDuplex ? "full duplex" : "half duplex");
    reset();
    peer.frames.clear();
    tenMegabits(fullDuplex);
    b.segment().setTalker({0x02, 0, 0, 0, 0, 0x99}, 1700, 200, true);
    const sim::Dec21143::Stats before = b.board().stats();
    queueFrames(kFrames, 1514);
    sendQueued(kFrames, fullDuplex ? 0x200 : 0, 500);
    b.skip(2000);
    uint32_t late = 0, sent = 0;
    for (uint32_t i = 0; i < kFrames; ++i) {
      const uint32_t tdes0 = b.word(16 * i);
      if (tdes0 & 0x200) {
        EXPECT_EQ(tdes0 & 0xFFFFFF87, 0x00008200u) << i << " " << std::hex << tdes0;  // ES, LC
        ++late;
      } else {
        EXPECT_EQ(tdes0 & 0xFFFFFF86, 0u) << i << " " << std::hex << tdes0;
        ++sent;
      }
    }
    EXPECT_EQ(framesFromBoard(), sent);
    EXPECT_EQ(b.board().stats().framesLateCollision - before.framesLateCollision, late);
    EXPECT_EQ(late != 0, !fullDuplex);
  }
}

// ---- Receive ----

TEST_F(Dec21143Wire, LongFrameSpreadsOverChainedDescriptors) {
  b.descriptor(0x800, 0x80000000, 0x01000000 | 1024, b.phys(0x2000), b.phys(0x900));
  b.descriptor(0x900, 0x80000000, 0x01000000 | 1024, b.phys(0x2400), b.phys(0x800));
  b.setCsr(3, b.phys(0x800));
  start(0x0040 | 0x0002);  // promiscuous, receive
  const auto f = frame(1514, 9);
  b.segment().transmit(&peer, f.data(), f.size());
  b.skip(2000);
  EXPECT_EQ(b.word(0x800), 0x0200u | 1024u << 16);  // FS, bytes so far
  EXPECT_EQ(b.word(0x900), 0x0120u | 1518u << 16);  // LS, frame type, FL with CRC
  EXPECT_EQ(std::vector<uint8_t>(b.dma(0x2000), b.dma(0x2000 + 1518)), WithCrc(f));
  // RI; the next descriptor is the host's: RU, suspended.
  EXPECT_EQ(b.csr(5) & 0x000E00C0, 0x000800C0u);
}

TEST_F(Dec21143Wire, RingReceiveUsesBothBuffers) {
  b.descriptor(0x800, 0x80000000, 0x02000000 | 40 << 11 | 32, b.phys(0x2000), b.phys(0x2100));
  b.setCsr(3, b.phys(0x800));
  start(0x0042);
  b.skip(2000);
  const auto f = frame(60);
  b.segment().transmit(&peer, f.data(), f.size());
  b.skip(2000);
  EXPECT_EQ(b.word(0x800), 0x0320u | 64u << 16);
  std::vector<uint8_t> got(b.dma(0x2000), b.dma(0x2000 + 32));
  got.insert(got.end(), b.dma(0x2100), b.dma(0x2100 + 32));
  EXPECT_EQ(got, WithCrc(f));
}

TEST_F(Dec21143Wire, BufferUnavailableCountsMissedFrames) {
  for (uint32_t i = 0; i < 2; ++i) {
    b.descriptor(0x800 + 16 * i, 0x80000000, (i == 1 ? 0x02000000u : 0u) | 1518, b.phys(0x2000 + 0x600 * i));
  }
  b.setCsr(3, b.phys(0x800));
  start(0x0042);
  b.skip(2000);
  const auto f = frame(100);
  for (int i = 0; i < 5; ++i) b.segment().transmit(&peer, f.data(), f.size());
  b.skip(2000);
  EXPECT_EQ(b.board().stats().framesReceived, 2u);
  EXPECT_EQ(b.csr(5) & 0x000E0080, 0x00080080u);  // RU, suspended
  EXPECT_EQ(b.csr(8), 0xE0000003u);
  EXPECT_EQ(b.csr(8), 0xE0000000u);  // cleared by the read
  // The next frame looks at the descriptor again: handed back, it is used.
  b.setCsr(5, 0xFFFFFFFF);
  b.setWord(0x800, 0x80000000);
  b.segment().transmit(&peer, f.data(), f.size());
  b.skip(2000);
  EXPECT_EQ(b.board().stats().framesReceived, 3u);
  EXPECT_EQ(b.csr(5) & 0x000E00C0, 0x000800C0u);  // RI, and RU at the host's descriptor 1
  EXPECT_EQ(b.csr(8), 0xE0000000u);
  // A receive poll demand resumes a suspended process as well.
  b.segment().transmit(&peer, f.data(), f.size());  // descriptor 1 is the host's: missed
  b.skip(2000);
  EXPECT_EQ(b.csr(5) & 0x000E0000, 0x00080000u);
  b.setWord(0x810, 0x80000000);
  b.setCsr(2, 0);
  b.skip(2000);
  EXPECT_EQ(b.csr(5) & 0x000E0000, 0x00060000u);
  EXPECT_EQ(b.csr(8), 0xE0000001u);
}

// CSR8's counters roll over to zero and keep an overflow bit until read: the
// missed-frame counter (16 bits, bit 16) counts frames without a buffer, the
// FIFO overflow counter (11 bits from bit 17, bit 28) frames that found the
// FIFO full while the DMA could not empty it. Two past the top shows the
// roll-over, the flag and the counting that goes on.
TEST_F(Dec21143Wire, Csr8CountersRollOverAndFlagIt) {
  struct Case {
    const char* name;
    bool busMaster;
    uint32_t frames;
    uint32_t csr8;
  } cases[] = {
      {"missed frames", true, 0xFFFF + 2, 0xE0010001},
      {"FIFO overflows", false, 32 + 0x7FF + 2, 0xF0020000},  // the FIFO holds 32
  };
  const auto f = frame(64);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    b.descriptor(0x800, 0, 0x02000000);  // the host's: every frame is missed
    b.setCsr(3, b.phys(0x800));
    start(0x0242);
    b.skip(100);
    if (!k.busMaster) b.setCfg(0x04, 0x0003);
    for (uint32_t n = 0; n < k.frames; ++n) {
      b.segment().transmit(&peer, f.data(), f.size());
      if (n % 16 == 15) b.skip(100);
    }
    b.skip(100);
    EXPECT_EQ(b.csr(8), k.csr8);
    EXPECT_EQ(b.csr(8), 0xE0000000u);  // cleared by the read
    b.setCfg(0x04, 0x0007);
  }
}

TEST_F(Dec21143Wire, NoDmaWithoutBusMastering) {
  put(0x1000, frame(100));
  b.descriptor(0x00, 0x80000000, 0x62000000 | 100, b.phys(0x1000));
  b.descriptor(0x800, 0x80000000, 0x02000000 | 1518, b.phys(0x2000));
  b.setCsr(4, b.phys(0));
  b.setCsr(3, b.phys(0x800));
  b.setCfg(0x04, 0x0003);
  start(0x2042);
  b.skip(2000);
  b.setCsr(1, 0);
  b.skip(2000);
  const auto f = frame(80);
  b.segment().transmit(&peer, f.data(), f.size());
  b.skip(2000);
  b.skip(10000);
  EXPECT_EQ(b.word(0x00), 0x80000000u);
  EXPECT_EQ(b.word(0x800), 0x80000000u);
  EXPECT_TRUE(peer.frames.empty());
  // The fetches were waiting for the bus: they go on once it is granted.
  b.setCfg(0x04, 0x0007);
  b.skip(1);
  EXPECT_EQ(peer.frames.size(), 1u);
  EXPECT_EQ(b.word(0x00), 0u);
  EXPECT_EQ(b.word(0x800) >> 16, 84u);
}

TEST_F(Dec21143Wire, CrcErrorOnEveryNthFrame) {
  sim::AdapterBoardConfig c = BoardConfig(BoardModel::R83);
  c.faults.chip.rxCrcErrorEvery = 2;
  BoardBench bad(c);
  RecordingStation station;
  bad.segment().attach(&station);
  for (uint32_t i = 0; i < 4; ++i) bad.descriptor(0x800 + 16 * i, 0x80000000, 1518, bad.phys(0x2000 + 0x600 * i));
  bad.setCsr(3, bad.phys(0x800));
  bad.setCsr(6, 0x020C0042);
  const auto f = frame(100);
  for (int i = 0; i < 4; ++i) bad.segment().transmit(&station, f.data(), f.size());
  bad.skip(2000);
  const std::vector<uint8_t> good = WithCrc(f);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const bool crcError = i % 2 == 1;
    EXPECT_EQ(bad.word(0x800 + 16 * i), 104u << 16 | 0x320 | (crcError ? 0x8002u : 0u));
    EXPECT_EQ(*bad.dma(0x2000 + 0x600 * i + 100) == good[100], !crcError);
  }
}

// ---- Setup frames and filtering ----

void SetAddress(uint8_t* setup, int longword, const uint8_t* a) {
  for (int i = 0; i < 3; ++i) {
    setup[4 * (longword + i)] = a[2 * i];
    setup[4 * (longword + i) + 1] = a[2 * i + 1];
  }
}

void SetHashBit(uint8_t* setup, int bit) { setup[4 * (bit / 16) + (bit % 16) / 8] |= 1 << (bit % 8); }

struct FilterCase {
  const char* name;
  uint32_t filterType;  // FT1, FT0 of the setup descriptor
  uint32_t csr6Bits;    // PR, PM
  uint32_t modeBits;    // what CSR6 shows afterwards
  std::vector<std::pair<std::array<uint8_t, 6>, bool>> frames;
};

TEST_F(Dec21143Wire, SetupFramesLoadTheFilter) {
  const std::array<uint8_t, 6> me{0x00, 0x40, 0x05, 0x12, 0x34, 0x56};
  const std::array<uint8_t, 6> other{0x00, 0x40, 0x05, 0x12, 0x34, 0x57};
  const std::array<uint8_t, 6> broadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::array<uint8_t, 6> group{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const std::array<uint8_t, 6> otherGroup{0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};
  ASSERT_NE(sim::SetupFilter::HashIndex(otherGroup.data()), sim::SetupFilter::HashIndex(group.data()));
  ASSERT_NE(sim::SetupFilter::HashIndex(other.data()), sim::SetupFilter::HashIndex(me.data()));

  const FilterCase cases[] = {
      {"perfect", 0, 0, 0x00, {{me, true}, {broadcast, true}, {group, true}, {other, false}, {otherGroup, false}}},
      {"perfect, all multicast", 0, 0x80, 0x00, {{other, false}, {otherGroup, true}}},
      {"perfect, promiscuous", 0, 0x40, 0x00, {{other, true}, {otherGroup, true}}},
      {"inverse", 0x10000000, 0, 0x10, {{me, false}, {broadcast, false}, {other, true}, {otherGroup, true}}},
      {"hash", 0x00400000, 0, 0x01, {{me, true}, {broadcast, true}, {group, true}, {other, false}, {otherGroup, false}}},
      {"hash only", 0x10400000, 0, 0x05, {{me, true}, {broadcast, true}, {group, true}, {other, false}, {otherGroup, false}}},
  };
  for (const FilterCase& k : cases) {
    SCOPED_TRACE(k.name);
    reset();
    peer.frames.clear();
    // The setup frame: perfect entries me, broadcast, group (the rest copies
    // of me), or in hash modes the bits of those three and me as the perfect address.
    uint8_t* setup = b.dma(0x700);
    std::memset(setup, 0, 192);
    if (k.filterType == 0x00400000 || k.filterType == 0x10400000) {
      for (const auto* a : {&me, &broadcast, &group}) SetHashBit(setup, sim::SetupFilter::HashIndex(a->data()));
      if (k.filterType == 0x00400000) SetAddress(setup, 39, me.data());
    } else {
      for (int e = 0; e < 16; ++e) SetAddress(setup, 3 * e, me.data());
      SetAddress(setup, 3, broadcast.data());
      SetAddress(setup, 6, group.data());
    }
    // An empty descriptor, then the setup descriptor (ring end).
    b.descriptor(0x00, 0x80000000, 0);
    b.descriptor(0x10, 0x80000000, 0x0A0000C0 | k.filterType, b.phys(0x700));
    for (uint32_t i = 0; i < 8; ++i) b.descriptor(0x800 + 16 * i, 0x80000000, 1518, b.phys(0x2000 + 0x600 * i));
    b.setCsr(4, b.phys(0));
    b.setCsr(3, b.phys(0x800));
    start(0x2002 | k.csr6Bits);
    b.skip(2000);
    EXPECT_EQ(b.word(0x00), 0x7FFFFFFFu);
    EXPECT_EQ(b.word(0x10), 0x7FFFFFFFu);
    EXPECT_TRUE(peer.frames.empty());  // setup frames stay in the chip
    EXPECT_EQ(b.csr(6) & 0x15, k.modeBits);
    for (const auto& [destination, passes] : k.frames) {
      const uint64_t before = b.board().stats().framesReceived;
      std::vector<uint8_t> f = frame(64);
      std::memcpy(f.data(), destination.data(), 6);
      b.segment().transmit(&peer, f.data(), f.size());
      b.skip(2000);
      EXPECT_EQ(b.board().stats().framesReceived - before, passes ? 1u : 0u)
          << std::hex << int{destination[0]} << ":" << int{destination[5]};
    }
  }
}

}  // namespace
