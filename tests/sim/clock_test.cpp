#include <gtest/gtest.h>

#include <chrono>

#include "sim/clock.h"
#include "sim/ethernet_segment.h"
#include "sim/machine.h"
#include "sim/pci_function.h"
#include "sim/udp_link.h"

namespace {

TEST(Clock, ManualClockMovesOnlyBySkips) {
  sim::Clock clock(sim::Clock::Mode::Manual);
  const uint64_t mono = clock.monotonicMicros();
  const int64_t wall = clock.wallMicros();
  EXPECT_EQ(clock.monotonicMicros(), mono);
  clock.skip(1500);
  clock.skip(2'000'000);
  EXPECT_EQ(clock.monotonicMicros(), mono + 2'001'500);
  EXPECT_EQ(clock.wallMicros(), wall + 2'001'500);
  EXPECT_EQ(clock.wallSeconds(), (wall + 2'001'500) / 1'000'000);
  EXPECT_EQ(clock.skipped(), 2'001'500u);
}

TEST(Clock, RealClockAddsSkippedTime) {
  sim::Clock clock;
  const auto realWall = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const uint64_t mono = clock.monotonicMicros();
  clock.skip(3'600'000'000ull);  // an hour
  // The real part keeps running underneath; a minute's slack is plenty.
  EXPECT_GE(clock.monotonicMicros(), mono + 3'600'000'000ull);
  EXPECT_LT(clock.monotonicMicros(), mono + 3'660'000'000ull);
  EXPECT_GE(clock.wallMicros(), realWall + 3'600'000'000ll);
  EXPECT_LT(clock.wallMicros(), realWall + 3'660'000'000ll);
  const uint64_t later = clock.monotonicMicros();
  EXPECT_GE(clock.monotonicMicros(), later);
}

uint64_t RealMicrosSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(Clock, WaitsSkipUnlessHeldToRealTime) {
  sim::Clock clock;
  clock.wait(2'000'000);
  EXPECT_EQ(clock.skipped(), 2'000'000u);

  // Held (twice), a wait spends its time: nothing is skipped and the real
  // part moves by at least the wait, also below a millisecond.
  sim::RealTimeHold outer(clock);
  {
    sim::RealTimeHold inner(clock);
    for (const uint64_t micros : {20'000ull, 400ull}) {
      const auto start = std::chrono::steady_clock::now();
      const uint64_t before = clock.monotonicMicros();
      clock.wait(micros);
      EXPECT_GE(RealMicrosSince(start), micros);
      EXPECT_GE(clock.monotonicMicros() - before, micros);
      EXPECT_EQ(clock.skipped(), 2'000'000u) << micros;
    }
  }
  EXPECT_FALSE(clock.skips());  // the outer hold is still taken
  clock.wait(5000);
  EXPECT_EQ(clock.skipped(), 2'000'000u);

  // A test's manual clock skips whatever holds it.
  sim::Clock manual(sim::Clock::Mode::Manual);
  sim::RealTimeHold held(manual);
  manual.wait(7000);
  EXPECT_EQ(manual.skipped(), 7000u);
}

// A bench joined to another process over UDP runs on real time for good: bus
// cycles charge nothing on top of their real time, and sleeps really sleep.
TEST(Clock, AWireLeavingTheProcessHoldsTheMachinesClock) {
  for (const bool linked : {false, true}) {
    sim::Machine machine;
    auto segment = std::make_unique<sim::EthernetSegment>("lan");
    if (linked) segment->adopt(std::make_unique<sim::UdpLink>(*segment, "127.0.0.1:0", "127.0.0.1:9"));
    machine.addSegment(std::move(segment));
    for (int i = 0; i < 1000; ++i) machine.in32(0x80);
    machine.wait(3000);
    EXPECT_EQ(machine.clock().skipped(), linked ? 0u : 4000u) << (linked ? "linked" : "self-contained");
    EXPECT_EQ(machine.wireLeavesProcess(), linked);
  }
}

class TickRecorder : public sim::PciFunction {
 public:
  TickRecorder() : PciFunction(sim::FunctionSpec{}) {}
  void tick(uint64_t now) override { seen.push_back(now); }
  std::vector<uint64_t> seen;
};

TEST(Clock, MachineTicksDevicesOnSkipsAndAccesses) {
  sim::Machine machine(sim::MachineOptions{0x00200000, sim::Clock::Mode::Manual});
  auto& dev = static_cast<TickRecorder&>(machine.addFunction({0, 1, 0}, std::make_unique<TickRecorder>()));
  const uint64_t t0 = machine.clock().monotonicMicros();
  machine.skip(250);
  machine.in32(0x80);
  machine.memRead(0, 4);
  machine.configRead(0, 1, 0, 0);  // a bus cycle, not a CPU access: no tick
  machine.memRead(machine.dmaPhysical(), 4);  // RAM: no PCI cycle, but a tick
  // A CPU access to a port or to memory outside RAM takes a PCI cycle.
  EXPECT_EQ(dev.seen, (std::vector<uint64_t>{t0 + 250, t0 + 251, t0 + 252, t0 + 252}));
}

}  // namespace
