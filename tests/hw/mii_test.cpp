#include "hw/mii.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "csr9_bench.h"

namespace {

using sim::Csr9Lines;
using sim::Lxt97xPhy;
using sim::PhyMedia;
using sim::PhyModel;

// One character per management clock cycle: '0'/'1' a driven bit (v, v + MDC with
// v = bit << 17), 'r' a read cycle (0x40000, 0x50000), '.' the closing CSR9 = 0.
std::string Cycles(const std::vector<uint32_t>& writes) {
  std::string text;
  size_t i = 0;
  while (i < writes.size()) {
    uint32_t v = writes[i];
    if (v == 0 && i + 1 == writes.size()) return text + '.';
    if (i + 1 >= writes.size() || writes[i + 1] != (v | 0x10000)) return text + '?';
    if (v == 0x40000) {
      text += 'r';
    } else if (v == 0 || v == 0x20000) {
      text += v ? '1' : '0';
    } else {
      return text + '?';
    }
    i += 2;
  }
  return text;
}

TEST(MiiFrames, ReadAndWriteBits) {
  struct Case {
    const char* what;
    std::function<void(Adapter*)> run;
    std::string cycles;
    int reads;
  };
  const std::string preamble(34, '1');
  const Case cases[] = {
      {"read register 2", [](Adapter* a) { adapter_mii_read(a, 2); },
       preamble + "0110" "00001" "00010" + std::string(18, 'r') + ".", 18},
      {"write 0x8000 to register 0", [](Adapter* a) { adapter_mii_write(a, 0, 0x8000); },
       preamble + "0101" "00001" "00000" "10" "1000000000000000" ".", 0},
      {"write 0x0F0F to register 31", [](Adapter* a) { adapter_mii_write(a, 31, 0x0F0F); },
       preamble + "0101" "00001" "11111" "10" "0000111100001111" ".", 0},
  };
  for (const Case& c : cases) {
    Csr9Bench bench;
    c.run(&bench.adapter);
    EXPECT_EQ(Cycles(bench.writes), c.cycles) << c.what;
    EXPECT_EQ(bench.reads, c.reads) << c.what;
    EXPECT_EQ(bench.lines.lastWrite(), 0u) << c.what;
  }
}

TEST(MiiFrames, PhyIdentifiers) {
  struct Case {
    PhyModel model;
    PhyMedia media;
    uint16_t id1;
    uint16_t id2;
    uint32_t identifier;  // revision cleared
  };
  const Case cases[] = {
      {PhyModel::Lxt970, PhyMedia::Tx, 0x7810, 0x0003, 0x78100000},
      {PhyModel::Lxt970, PhyMedia::Fx, 0x7810, 0x0003, 0x78100000},
      {PhyModel::Lxt971, PhyMedia::Tx, 0x0013, 0x78E2, 0x001378E0},
      {PhyModel::Lxt971, PhyMedia::Fx, 0x0013, 0x78E2, 0x001378E0},
  };
  for (const Case& c : cases) {
    Csr9Bench bench(c.model, c.media);
    uint16_t id1 = adapter_mii_read(&bench.adapter, 2);
    uint16_t id2 = adapter_mii_read(&bench.adapter, 3);
    EXPECT_EQ(id1, c.id1);
    EXPECT_EQ(id2, c.id2);
    EXPECT_EQ(((uint32_t{id1} << 16) | id2) & ~0xFu, c.identifier);
  }
}

TEST(MiiBus, OnlyTheBoardsPhyAnswers) {
  struct Case {
    const char* what;
    Csr9Lines::MdioFault fault;
    int address;
    uint16_t value;
  };
  const Case cases[] = {
      {"board PHY", Csr9Lines::MdioFault::None, 1, 0x7810},
      {"address 0", Csr9Lines::MdioFault::None, 0, 0xFFFF},
      {"address 2", Csr9Lines::MdioFault::None, 2, 0xFFFF},
      {"address 31", Csr9Lines::MdioFault::None, 31, 0xFFFF},
      {"nothing attached", Csr9Lines::MdioFault::NothingAttached, 1, 0xFFFF},
      {"line shorted", Csr9Lines::MdioFault::Shorted, 1, 0x0000},
  };
  for (const Case& c : cases) {
    Csr9Bench bench;
    bench.lines.setMdioFault(c.fault);
    EXPECT_EQ(mii_read(&bench.adapter, c.address, 2, csr9_mii_put_bit, csr9_mii_get_bit), c.value) << c.what;
  }

  // A frame for another address leaves the board's PHY alone.
  Csr9Bench bench;
  mii_write(&bench.adapter, 2, 16, 0x1234, csr9_mii_put_bit);
  mii_write(&bench.adapter, 3, 0, 0x8000, csr9_mii_put_bit);
  adapter_mii_write(&bench.adapter, 0, 0x0100);
  mii_write(&bench.adapter, 0, 0, 0x8000, csr9_mii_put_bit);
  EXPECT_EQ(adapter_mii_read(&bench.adapter, 16), 0x0000);
  EXPECT_EQ(adapter_mii_read(&bench.adapter, 0), 0x0100);
}

// ---- Register behaviour ----
// The program's own PHY checks run against these PHYs in the board tests and
// the self-test of the real card and engine (tests/cards, tests/hw/r83drv_*);
// here the PHY is held to its data sheets, reset and negotiation times included.

TEST(PhyRegisters, ResetAndRestartClearThemselves) {
  Csr9Bench bench;
  Adapter* a = &bench.adapter;
  adapter_mii_write(a, 16, 0x1234);
  adapter_mii_write(a, 4, 0x0021);
  adapter_mii_write(a, 19, 0x0010);
  adapter_mii_write(a, 0, 0x0100);
  ASSERT_EQ(adapter_mii_read(a, 0), 0x0100);
  adapter_mii_write(a, 0, 0x8000);
  EXPECT_EQ(adapter_mii_read(a, 0), 0xB100);  // the reset is still going on
  bench.now += Lxt97xPhy::kResetMicros;
  EXPECT_EQ(adapter_mii_read(a, 0), 0x3100);
  EXPECT_EQ(adapter_mii_read(a, 4), 0x01E1);
  EXPECT_EQ(adapter_mii_read(a, 16), 0x0000);
  EXPECT_EQ(adapter_mii_read(a, 19), 0x0000);
  adapter_mii_write(a, 0, 0x1200);  // restart auto-negotiation
  EXPECT_EQ(adapter_mii_read(a, 0), 0x1000);
}

TEST(PhyRegisters, LinkStatusLatchesLow) {
  struct Case {
    PhyModel model;
    int statusReg;  // the vendor register with the live link bit
    uint16_t linkBit;
  };
  for (const Case& c : {Case{PhyModel::Lxt970, 20, 0x2000}, Case{PhyModel::Lxt971, 17, 0x0400}}) {
    Csr9Bench bench(c.model, PhyMedia::Tx);
    Adapter* a = &bench.adapter;
    EXPECT_EQ(adapter_mii_read(a, 1) & 0x0024, 0x0024);  // link, negotiation complete
    bench.phy.setLink(false);
    bench.phy.setLink(true);
    EXPECT_EQ(adapter_mii_read(a, c.statusReg) & c.linkBit, 0);  // negotiating with the partner
    bench.now += Lxt97xPhy::kPageExchangeMicros;
    EXPECT_EQ(adapter_mii_read(a, c.statusReg) & c.linkBit, c.linkBit);  // live bit: up again
    EXPECT_EQ(adapter_mii_read(a, 1) & 0x0004, 0);  // the drop, once
    EXPECT_EQ(adapter_mii_read(a, 1) & 0x0004, 0x0004);
    bench.phy.setLink(false);
    EXPECT_EQ(adapter_mii_read(a, 1) & 0x0024, 0);
    EXPECT_EQ(adapter_mii_read(a, 1) & 0x0024, 0);
    EXPECT_EQ(adapter_mii_read(a, c.statusReg) & c.linkBit, 0);
  }
}

TEST(PhyRegisters, MediaFollowsNegotiationOrForcedSettings) {
  struct Case {
    const char* what;
    uint16_t advertisement;
    uint16_t control;
    uint16_t partner;
    bool link;
    bool speed100;
    bool fullDuplex;
    uint16_t partnerReg;
  };
  const Case cases[] = {
      {"both offer everything", 0x01E1, 0x1000, 0x01E1, true, true, true, 0x01E1},
      {"partner only half duplex", 0x01E1, 0x1000, 0x00A1, true, true, false, 0x00A1},
      {"we offer only 10 Mb/s", 0x0061, 0x1000, 0x01E1, true, false, true, 0x01E1},
      {"nothing in common", 0x0101, 0x1000, 0x0021, false, false, false, 0},
      {"partner does not negotiate", 0x01E1, 0x1000, 0x0000, true, true, false, 0},
      {"forced 100 full duplex", 0x01E1, 0x2100, 0x0021, true, true, true, 0},
      {"forced 10 half duplex", 0x01E1, 0x0000, 0x01E1, true, false, false, 0},
      {"powered down", 0x01E1, 0x1800, 0x01E1, false, true, true, 0},
  };
  for (const Case& c : cases) {
    for (PhyModel model : {PhyModel::Lxt970, PhyModel::Lxt971}) {
      Csr9Bench bench(model, PhyMedia::Tx);
      Adapter* a = &bench.adapter;
      bench.phy.setPartnerAbility(c.partner);
      adapter_mii_write(a, 4, c.advertisement);
      adapter_mii_write(a, 0, c.control);
      bench.now += Lxt97xPhy::kBreakLinkMicros + Lxt97xPhy::kPageExchangeMicros;
      uint16_t s;
      bool link, speed100, fullDuplex;
      if (model == PhyModel::Lxt970) {
        s = adapter_mii_read(a, 20);
        link = s & 0x2000, fullDuplex = s & 0x1000, speed100 = s & 0x0800;
      } else {
        s = adapter_mii_read(a, 17);
        link = s & 0x0400, fullDuplex = s & 0x0200, speed100 = s & 0x4000;
      }
      const char* name = model == PhyModel::Lxt970 ? "LXT970" : "LXT971";
      EXPECT_EQ(link, c.link) << c.what << " " << name;
      if (c.link) {
        EXPECT_EQ(speed100, c.speed100) << c.what << " " << name;
        EXPECT_EQ(fullDuplex, c.fullDuplex) << c.what << " " << name;
      }
      EXPECT_EQ(adapter_mii_read(a, 5), c.partnerReg) << c.what << " " << name;
      EXPECT_EQ(bench.phy.linkUp(), c.link) << c.what << " " << name;
    }
  }
}

TEST(PhyRegisters, FibreVariantsAreForcedTo100) {
  struct Case {
    PhyModel model;
    int reg;
    uint16_t value;
  };
  const Case cases[] = {
      {PhyModel::Lxt970, 0, 0x2000}, {PhyModel::Lxt970, 4, 0x0001}, {PhyModel::Lxt970, 19, 0x0104},
      {PhyModel::Lxt970, 20, 0x2800},  // link, 100 Mb/s, half duplex, no negotiation
      {PhyModel::Lxt971, 0, 0x2000}, {PhyModel::Lxt971, 4, 0x0001}, {PhyModel::Lxt971, 16, 0x0085},
      {PhyModel::Lxt971, 17, 0x4400},
  };
  for (const Case& c : cases) {
    Csr9Bench bench(c.model, PhyMedia::Fx);
    // Writing auto-negotiation on and 10 Mb/s does not move a fibre PHY off 100 Mb/s.
    adapter_mii_write(&bench.adapter, 0, 0x1000);
    EXPECT_TRUE(bench.phy.speed100());
    adapter_mii_write(&bench.adapter, 0, 0x8000);
    bench.now += Lxt97xPhy::kResetMicros;
    EXPECT_EQ(adapter_mii_read(&bench.adapter, c.reg), c.value) << "register " << c.reg;
  }
}

}  // namespace
