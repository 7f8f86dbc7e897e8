// The echo test across two processes: the client here on bench A, the built
// orvdiag serving on bench B, the two segments joined over UDP on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cards/dec21143_card.h"
#include "net/echo_client.h"
#include "net/echo_test_support.h"
#include "pci/card_detection.h"
#include "support/detection_scope.h"
#include "support/echo_ports_lock.h"
#include "support/orvdiag_process.h"
#include "sim/bench.h"

namespace {

const std::string kBenchDir = std::string(ORV_SOURCE_DIR) + "/bench/";

bool UdpPortFree(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// orvdiag echo-server on bench B.
class ServerProcess : public OrvdiagProcess {
 public:
  explicit ServerProcess(int seconds)
      : OrvdiagProcess({"--bench", kBenchDir + "echo-b.toml", "echo-server", "--seconds", std::to_string(seconds)}) {}
};

TEST(EchoOverUdp, EightThousandFramesPassAgainstOrvdiagEchoServer) {
  EchoPortsLock ports;
  if (!UdpPortFree(47001) || !UdpPortFree(47002))
    GTEST_SKIP() << "UDP port 47001 or 47002 on 127.0.0.1 is taken; the echo benches need both";

  ServerProcess server(120);
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitFor("Echo Server Address: 02:00:00:00:00:0b\n", std::chrono::seconds(60)))
      << server.Output();

  {
    DetectionScope detection(kDetectAutomatic);
    SimSystem system(sim::LoadBenchFile(kBenchDir + "echo-a.toml"));
    ASSERT_EQ(system.Open(), nullptr);
    system.SelectDevice(0, 3);
    auto* card = dynamic_cast<DEC21143_Card*>(system.card);
    ASSERT_NE(card, nullptr);
    RecordingReporter reporter;
    EchoClient client(&reporter, &reporter);
    client.serverAddress = EthernetAddress(0x02000000000Bull);
    ASSERT_TRUE(client.Attach(card));
    ASSERT_TRUE(client.SetPacketCount(8000));
    int failed = 0;
    while (failed == 0 && !client.IsDone()) failed = client.Step();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(client.received, 8000);
    EXPECT_EQ(client.bad, 0);
    EXPECT_EQ(client.missing, 0);
    EXPECT_EQ(reporter.Texts("result"), std::vector<std::string>{"Echo test completed successfully"});
  }

  EXPECT_EQ(server.Interrupt(), 0);
  // Exactly one probe and every data frame: the probe waits in real time, as
  // long as the server in the other process has.
  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(server.Output(), stopped, std::regex("Echo server stopped: (\\d+) packets")))
      << server.Output();
  EXPECT_EQ(std::stoi(stopped[1]), 8001) << server.Output();
}

// The server's process stops in the middle of the data (SIGSTOP) and goes on
// later (SIGCONT): the client waits its 2 to 3 seconds of real time for the
// next echo, so a 1.5 s stall is ridden out and a 4 s one is a lost
// connection. Nothing the client does on this bench skips time, and no step
// blocks for the length of the wait.
TEST(EchoOverUdp, ClientRidesOutAShortStallOfTheServerAndGivesUpOnALongOne) {
  EchoPortsLock ports;
  if (!UdpPortFree(47001) || !UdpPortFree(47002))
    GTEST_SKIP() << "UDP port 47001 or 47002 on 127.0.0.1 is taken; the echo benches need both";
  const struct {
    int stallMillis;
    std::vector<std::string> results;
  } cases[] = {{1500, {"Echo test completed successfully"}}, {4000, {"Lost connection on port 0", "Failed Echo Test"}}};
  for (const auto& c : cases) {
    ServerProcess server(120);
    ASSERT_TRUE(server.Started());
    ASSERT_TRUE(server.WaitFor("Echo Server Address: 02:00:00:00:00:0b\n", std::chrono::seconds(60)))
        << server.Output();
    DetectionScope detection(kDetectAutomatic);
    SimSystem system(sim::LoadBenchFile(kBenchDir + "echo-a.toml"));
    ASSERT_EQ(system.Open(), nullptr);
    system.SelectDevice(0, 3);
    RecordingReporter reporter;
    EchoClient client(&reporter, &reporter);
    client.serverAddress = EthernetAddress(0x02000000000Bull);
    ASSERT_TRUE(client.Attach(system.card));
    const uint64_t skipped = system.machine().clock().skipped();
    std::thread resume;
    std::chrono::steady_clock::duration longestStep{};
    while (!client.IsDone()) {
      const bool awaitingEchoes = client.state == EchoClient::kReceiveEchoes;
      const auto start = std::chrono::steady_clock::now();
      client.Step();
      if (awaitingEchoes) longestStep = std::max(longestStep, std::chrono::steady_clock::now() - start);
      if (client.state == EchoClient::kReceiveEchoes && client.received >= 100 && !resume.joinable()) {
        kill(server.pid(), SIGSTOP);
        resume = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMillis));
          kill(server.pid(), SIGCONT);
        });
      }
    }
    ASSERT_TRUE(resume.joinable()) << "the data phase was never reached";
    resume.join();
    EXPECT_EQ(reporter.Texts("result"), c.results) << c.stallMillis << " ms";
    EXPECT_EQ(system.machine().clock().skipped(), skipped);
    // However long the silence, each step waiting for echoes hands back soon:
    // a caller asked to stop (the window's Stop) is not kept waiting. (Opening
    // the engine waits out the PHY's auto-negotiation, here in real time.)
    EXPECT_LT(longestStep, std::chrono::milliseconds(500));
  }
}

TEST(EchoOverUdp, ProbeWaitsInRealTimeForAPeerInAnotherProcess) {
  EchoPortsLock ports;
  if (!UdpPortFree(47001)) GTEST_SKIP() << "UDP port 47001 on 127.0.0.1 is taken";
  DetectionScope detection(kDetectAutomatic);
  SimSystem system(sim::LoadBenchFile(kBenchDir + "echo-a.toml"));
  ASSERT_EQ(system.Open(), nullptr);
  system.SelectDevice(0, 3);
  RecordingReporter reporter;
  EchoClient client(&reporter, &reporter);
  client.serverAddress = EthernetAddress(0x02000000000Bull);  // nobody serves on bench B now
  ASSERT_TRUE(client.Attach(system.card));
  const auto start = std::chrono::steady_clock::now();
  while (!client.IsDone() && reporter.Texts("message").size() < 2) client.Step();  // "Testing port 0", "Retrying"
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(reporter.Texts("message").back(), "Retrying. . .");
  // The probe's deadline is two to three seconds on; on a skipping clock it
  // passed in milliseconds.
  EXPECT_GE(waited, std::chrono::seconds(2));
  client.Abort("stopped by the test");
}

}  // namespace
