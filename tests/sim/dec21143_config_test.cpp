// Configuration space of the 21143 on the R51 and R83 boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "board_bench.h"

namespace {

using sim::BoardModel;

// What a write of all ones leaves in each configuration dword of the two
// parts: the data sheet's writable bits set, read-only ones as they were,
// reserved space still 0. Write-one-to-clear bits are covered below.
TEST(Dec21143Config, AllOnesReachOnlyTheWritableBits) {
  struct Row {
    uint8_t offset;
    uint32_t pd;  // 21143-PD/TD (0x41), on an R83
    uint32_t pb;  // 21143-PB/PC (0x30), on an R51
  } rows[] = {
      {0x00, 0x00191011, 0x00191011},  // CFID
      {0x04, 0x02900157, 0x02900157},  // CFCS: I/O, memory, master, MWI, parity and SERR# enables
      {0x08, 0x02000041, 0x02000030},  // CFRV
      {0x0C, 0x0000FF00, 0x0000FF00},  // CFLT: latency timer; 0xFF is no cache-line size
      {0x10, 0xFFFFFF81, 0xFFFFFF81},  // CBIO: 128 bytes of I/O
      {0x14, 0xFFFFFF80, 0xFFFFFF80},  // CBMA: 128 bytes of memory
      {0x2C, 0x043013D8, 0x010013D8},  // CSID from the serial ROM
      {0x30, 0xFFFC0001, 0xFFFC0001},  // CBER: up to 256 KiB
      {0x34, 0x000000DC, 0x000000DC},  // CCAP
      {0x3C, 0x281401FF, 0x281401FF},  // CFIT: only the interrupt line
      {0x40, 0xC000FF00, 0xC000FF00},  // CFDD: sleep, snooze, driver area
      {0x44, 0xFFFFFFFF, 0x00000000},  // CWUA0
      {0x48, 0x0000FFFF, 0x00000000},  // CWUA1
      {0x4C, 0xFFFFFFFF, 0x00000000},  // SOP0
      {0x50, 0x0000FFFF, 0x00000000},  // SOP1
      {0x54, 0x000001FF, 0x00000000},  // CWUC
      {0xDC, 0xFE010001, 0x00010001},  // PMC: only the later part signals PME from every state
      {0xE0, 0x00000103, 0x00000103},  // PMCSR: power state and PME enable
  };
  BoardBench pd(BoardConfig(BoardModel::R83));
  BoardBench pb(BoardConfig(BoardModel::R51));
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << int{row.offset});
    pd.setCfg(row.offset, 0xFFFFFFFF);
    pb.setCfg(row.offset, 0xFFFFFFFF);
    EXPECT_EQ(pd.cfg(row.offset), row.pd);
    EXPECT_EQ(pb.cfg(row.offset), row.pb);
  }
  // Everything the rows do not name is reserved: it reads 0 and keeps it.
  for (int offset = 0; offset < 0x100; offset += 4) {
    const auto named = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) { return r.offset == offset; });
    if (named != std::end(rows)) continue;
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << offset);
    for (BoardBench* b : {&pd, &pb}) {
      b->setCfg(static_cast<uint8_t>(offset), 0xFFFFFFFF);
      EXPECT_EQ(b->cfg(static_cast<uint8_t>(offset)), 0u);
    }
  }
}

TEST(Dec21143Config, ResetValues) {
  BoardBench r83(BoardConfig(BoardModel::R83));
  BoardBench r51(BoardConfig(BoardModel::R51));
  struct Row {
    uint8_t offset;
    uint32_t mask;
    uint32_t r83;
    uint32_t r51;
  } rows[] = {
      {0x00, 0xFFFFFFFF, 0x00191011, 0x00191011},
      {0x04, 0xFFFFFFFF, 0x02900007, 0x02900007},  // medium DEVSEL, capabilities, I/O+memory+master
      {0x08, 0xFFFFFFFF, 0x02000041, 0x02000030},  // Ethernet controller and the part's revision
      {0x44, 0xFFFFFFFF, 0x00000000, 0x00000000},
      {0x10, 0x0000007F, 0x00000001, 0x00000001},
      {0x14, 0x0000007F, 0x00000000, 0x00000000},
      {0x2C, 0xFFFFFFFF, 0x043013D8, 0x010013D8},  // CSID from EEPROM words 0 and 1
      {0x34, 0xFFFFFFFF, 0x000000DC, 0x000000DC},
      {0x3C, 0xFFFFFF00, 0x28140100, 0x28140100},
      {0x40, 0xFFFFFFFF, 0x00000000, 0x00000000},
      {0xDC, 0x000000FF, 0x00000001, 0x00000001},  // power management capability
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << int{row.offset});
    EXPECT_EQ(r83.cfg(row.offset) & row.mask, row.r83);
    EXPECT_EQ(r51.cfg(row.offset) & row.mask, row.r51);
  }
}

TEST(Dec21143Config, CacheLineSizeTakesOnlyBurstSizes) {
  BoardBench b(BoardConfig(BoardModel::R83));
  for (uint32_t size : {8u, 16u, 32u}) {
    b.setCfg(0x0C, 0x4000 | size);
    EXPECT_EQ(b.cfg(0x0C), 0x4000 | size);
  }
  b.setCfg(0x0C, 0x400C);
  EXPECT_EQ(b.cfg(0x0C), 0x4000u);
}

TEST(Dec21143Config, StatusErrorsClearWhenWrittenOne) {
  sim::AdapterBoardConfig c = BoardConfig(BoardModel::R83);
  c.faults.chip.statusBits = 0x6000;  // SERR# signalled, master abort received
  BoardBench b(c);
  EXPECT_EQ(b.cfg(0x04) >> 16, 0x6290u);
  b.setCfg(0x04, (b.cfg(0x04) & 0xFFFF) | 0x40000000);
  EXPECT_EQ(b.cfg(0x04) >> 16, 0x2290u);
  b.setCfg(0x04, (b.cfg(0x04) & 0xFFFF) | 0x20000000);
  EXPECT_EQ(b.cfg(0x04) >> 16, 0x0290u);
}

TEST(Dec21143Config, AsleepOnlyConfigurationAnswers) {
  BoardBench b(BoardConfig(BoardModel::R83));
  b.setCsr(7, 0x1);
  b.setCfg(0x40, 0x80000000);
  EXPECT_EQ(b.csr(7), 0xFFFFFFFFu);
  EXPECT_EQ(b.io(0x38), 0xFFFFFFFFu);
  b.setCfg(0x40, 0);
  EXPECT_EQ(b.csr(7) & 0xFFFF, 0x1u);
  b.setCfg(0xE0, 3);  // D3
  EXPECT_EQ(b.csr(7), 0xFFFFFFFFu);
  b.setCfg(0xE0, 0);
  EXPECT_EQ(b.csr(7) & 0xFFFF, 0x1u);
}

// A configuration_writable fault makes exactly its bits writable, in read-only
// and write-one-to-clear fields alike; which board test then fails is the
// fault catalogue's business.
TEST(Dec21143Config, WritableFaultOpensExactlyItsBits) {
  struct Case {
    BoardModel model;
    uint8_t offset;
    uint32_t bits;
    uint32_t afterAllOnes;
  } cases[] = {
      {BoardModel::R83, 0x00, 0x0000FFFF, 0x0019FFFF},
      {BoardModel::R83, 0x04, 0x06000000, 0x06900157},  // DEVSEL timing
      {BoardModel::R83, 0x04, 0x20000000, 0x22900157},  // master abort: no longer cleared by a one
      {BoardModel::R51, 0x48, 0xFFFFFFFF, 0xFFFFFFFF},
      {BoardModel::R83, 0xE0, 0x00FF0000, 0x00FF0103},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << int{k.offset});
    sim::AdapterBoardConfig c = BoardConfig(k.model);
    c.faults.chip.configWritable = {{k.offset, k.bits}};
    BoardBench b(c);
    b.setCfg(k.offset, 0xFFFFFFFF);
    EXPECT_EQ(b.cfg(k.offset), k.afterAllOnes);
  }
}

// A part's revision says whether it has the wake-up LAN registers; a board may
// claim otherwise only as a fault.
TEST(Dec21143Config, WakeUpLanRegistersFollowTheRevision) {
  for (uint8_t revision : {uint8_t{0x30}, uint8_t{0x41}}) {
    sim::AdapterBoardConfig c = BoardConfig(BoardModel::R51);
    c.revision = revision;
    BoardBench b(c);
    b.setCfg(0x44, 0x12345678);
    EXPECT_EQ(b.cfg(0x44), revision == 0x41 ? 0x12345678u : 0u) << int{revision};
  }
  sim::AdapterBoardConfig c = BoardConfig(BoardModel::R51);
  c.wakeUpLan = true;
  BoardBench b(c);
  b.setCfg(0x44, 0x12345678);
  EXPECT_EQ(b.cfg(0x44), 0x12345678u);
}

}  // namespace
