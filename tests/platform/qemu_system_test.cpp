// The QEMU backend against QEMU's own 21143 model: the scan, the serial ROM
// and the MII through CSR9, frames across a UDP link to a simulated board,
// echo tests between processes, and QEMU never outliving the program.
#include "platform/qemu/qemu_system.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "cards/dec21143_card.h"
#include "cards/eeprom_image.h"
#include "pci/backend_failure.h"
#include "pci/card_detection.h"
#include "platform/qemu/qemu_bench_file.h"
#include "platform/qemu_test_support.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"
#include "support/detection_scope.h"
#include "support/orvdiag_process.h"
#include "support/run_orvdiag.h"

namespace {

using namespace std::chrono_literals;

// Walks every bus and each bus's device list, and returns the first device with this bus and
// device number. The function number is not looked at; nullptr means nothing matched.
const PciDeviceInfo* FindDevice(const PCI_System& system, uint32_t bus, uint32_t slot) {
  for (const PciBusInfo* b = system.busList; b != nullptr; b = b->next)
    for (const PciDeviceInfo* d = b->devices; d != nullptr; d = d->next)
      if (d->busNumber == bus && d->deviceNumber == slot) return d;
  return nullptr;
}

// Open returns nullptr on success, otherwise a message. EXPECT is used rather than ASSERT so the
// system is still returned, and the caller's own assertions decide whether to go on.
std::unique_ptr<QemuSystem> StartQemu(QemuMachineSpec spec = DefaultQemuMachine()) {
  auto system = std::make_unique<QemuSystem>(std::move(spec));
  const char* scan = system->Open();
  EXPECT_EQ(scan, nullptr) << scan;
  return system;
}

TEST(QemuSystem, ScanFindsTheTulipAndDetectionDecidesItsCard) {
  SKIP_WITHOUT_QEMU();
  // Runs the scan twice. With automatic detection the tulip stays an "Unknown Card"; with r83
  // chosen it becomes the R83 card.
  for (const auto& [choice, name] : {std::pair{kDetectAutomatic, "Unknown Card"}, std::pair{kDetectR83, "R83"}}) {
    DetectionScope detection(choice);
    auto system = StartQemu();
    const PciDeviceInfo* tulip = FindDevice(*system, 0, 2);
    ASSERT_NE(tulip, nullptr);
    EXPECT_EQ(tulip->vendorId, 0x1011);
    EXPECT_EQ(tulip->deviceId, 0x0019);
    EXPECT_EQ(tulip->subsystemVendorId, 0x103c);
    EXPECT_EQ(tulip->subsystemId, 0x104f);
    EXPECT_EQ(tulip->baseClass, 0x02);
    system->SelectDevice(0, 2);
    ASSERT_NE(system->card, nullptr);
    EXPECT_STREQ(system->card->Name(), name);
    // BAR0 at 0x10 is the I/O window, with its two low flag bits masked off. BAR1 at 0x14 is the
    // memory window, with its four low bits masked off.
    EXPECT_EQ(system->ioBase, system->ReadDeviceConfig32(0x10) & ~3u);
    EXPECT_EQ(system->memBase, system->ReadDeviceConfig32(0x14) & ~0xFu);
    // The same CSR through the I/O window and the memory window: CSR0 after reset.
    EXPECT_EQ(system->ReadPort32(static_cast<uint16_t>(system->ioBase)), 0xFE000000u);
    EXPECT_EQ(system->ReadMem32(0x00), 0xFE000000u);
  }
}

TEST(QemuSystem, SerialRomAndPhyAnswerThroughCsr9) {
  SKIP_WITHOUT_QEMU();
  DetectionScope detection(kDetectR83);
  QemuMachineSpec spec = DefaultQemuMachine();
  // Gives QEMU's tulip a known address so the ROM image read back can be checked against it.
  spec.tulips[0].mac = "02:5a:a5:01:fe:83";
  auto system = StartQemu(spec);
  system->SelectDevice(0, 2);
  auto* card = dynamic_cast<DEC21143_Card*>(system->card);
  ASSERT_NE(card, nullptr);

  uint16_t image[64];
  // Reads all 64 sixteen-bit words of the serial ROM through the card's CSR9 path.
  for (int word = 0; word < 64; ++word) image[word] = card->ReadEeprom(word);
  const uint8_t mac[6] = {0x02, 0x5a, 0xa5, 0x01, 0xfe, 0x83};
  // Bytes 20 to 25 are words 10 to 12, low byte first. For example, byte 21 is the high byte of
  // word 10 and must be 0x5a.
  for (int byte = 20; byte < 26; ++byte) {
    const uint16_t word = image[byte / 2];
    EXPECT_EQ(byte % 2 ? word >> 8 : word & 0xFF, mac[byte - 20]) << "EEPROM byte " << byte;
  }
  EXPECT_EQ(image[0], 0x103c) << "the subsystem vendor ID leads the image";
  const eeprom_image::Checksums sums = eeprom_image::VerifyChecksums(image);
  EXPECT_TRUE(sums.IdCrcMatches());
  EXPECT_TRUE(sums.ImageCrcMatches());

  EXPECT_EQ(card->PhyId(), 0x78100000u);
  EXPECT_EQ(card->ReadPhyRegister(0), 0x3100);
}

TEST(QemuSystem, CommandsShowTheTulipAndTheAddressGivenToQemu) {
  SKIP_WITHOUT_QEMU();
  const OrvdiagRun list = RunOrvdiag("--bench qemu list");
  EXPECT_EQ(list.status, 0) << list.err;
  // " +" between columns accepts any padding; the columns read bus 00 and device 02, then the
  // vendor, device and subsystem IDs.
  EXPECT_TRUE(std::regex_search(list.out, std::regex("Unknown Card +00 +02 .* 1011 +0019 +103c +104f")))
      << list.out;

  const OrvdiagRun unknown = RunOrvdiag("--bench qemu eeprom show");
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  // Without --detect the card stays an Unknown Card, and its EEPROM is reported as not read.
  EXPECT_NE(unknown.out.find("Board 0:2 Unknown Card\n  (an Unknown Card's EEPROM is not read"), std::string::npos)
      << unknown.out;

  const OrvdiagRun show = RunOrvdiag("--bench qemu --detect r83 eeprom show");
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("Board 0:2 R83\n"), std::string::npos) << show.out;
  // The maker's copy (words 42 to 44) is empty in QEMU's ROM; its DEC area holds the address.
  EXPECT_NE(show.out.find("  Ethernet Address: 00:00:00:00:00:00\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("  SROM Network Address: 02:00:00:00:00:83\n"), std::string::npos) << show.out;
}

// A simulated PC whose one R83 (02:00:00:00:00:0b) sits on a segment joined
// over UDP to `remote`.
std::string SimBenchText(uint16_t local, uint16_t remote) {
  // The board sits at device 3, which the link test selects as 0:3. `local` and `remote` are given
  // crossed relative to QemuBenchText, so each side sends to the other's port.
  return "[machine]\n[[segment]]\nname = \"lan\"\nudp_local = \"127.0.0.1:" + std::to_string(local) +
         "\"\nudp_remote = \"127.0.0.1:" + std::to_string(remote) +
         "\"\n[[board]]\nmodel = \"R83\"\ndevice = 3\nmac = \"02:00:00:00:00:0b\"\nsegment = \"lan\"\n";
}

// A QEMU PC whose one tulip (02:00:00:00:00:0a) is on the UDP link to `remote`.
std::string QemuBenchText(uint16_t local, uint16_t remote) {
  return "[qemu]\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0a\"\nudp_local = \"127.0.0.1:" + std::to_string(local) +
         "\"\nudp_remote = \"127.0.0.1:" + std::to_string(remote) + "\"\n";
}

// `text` as a bench file in the scratch directory.
std::string WriteBenchFile(const std::string& name, uint16_t port, const std::string& text) {
  // The name carries the process id and the port, so concurrent test runs and the two files of one
  // test get different paths.
  const auto path = std::filesystem::temp_directory_path() /
                    ("orvdiag-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(port) + ".toml");
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // handed to another process.
  std::ofstream(path) << text;
  return path.string();
}

// Polls `card` until a frame arrives or two seconds have passed. The
// systems given run meanwhile (a simulated chip sends on its own time).
int ReceiveWithin(PCI_Card* card, std::initializer_list<PCI_System*> running, uint8_t* frame) {
  // Two-second deadline. With an empty `running` list, the loop only polls the card.
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end) {
    int length = 0;
    if (card->ReceivePacket(frame, &length)) return length;
    for (PCI_System* system : running) system->DelayMicroseconds(100);
  }
  return 0;
}

TEST(QemuSystem, FramesCrossTheUdpLinkToASimulatedBoardAndBack) {
  SKIP_WITHOUT_QEMU();
  DetectionScope detection(kDetectR83);
  // Both ports are taken from FreeUdpPort; the assertion below makes sure the two calls did not
  // give the same port.
  const uint16_t qemuPort = FreeUdpPort();
  const uint16_t simPort = FreeUdpPort();
  ASSERT_NE(qemuPort, simPort);
  // The QEMU side listens on qemuPort and sends to simPort; the simulated side is built the other
  // way round.
  const std::optional<QemuMachineSpec> qemuMachine = ParseQemuBench(QemuBenchText(qemuPort, simPort), "link.toml");
  ASSERT_TRUE(qemuMachine);
  auto qemu = StartQemu(*qemuMachine);
  auto sim = std::make_unique<SimSystem>(sim::LoadBenchText(SimBenchText(simPort, qemuPort), "link.toml"));
  ASSERT_EQ(sim->Open(), nullptr);
  qemu->SelectDevice(0, 2);
  sim->SelectDevice(0, 3);
  PCI_Card* qemuCard = qemu->card;
  PCI_Card* simCard = sim->card;
  ASSERT_NO_THROW(qemuCard->OpenPacketEngine());
  ASSERT_NO_THROW(simCard->OpenPacketEngine());

  // QEMU's chip sends to the simulated board ...
  uint8_t frame[1518] = {};
  const EthernetAddress qemuAddress = qemuCard->MacAddress();
  // Destination is the simulated board's address and source is QEMU's, followed by EtherType
  // 0x88b5.
  std::memcpy(frame, simCard->MacAddress().GetBytes().data(), 6);
  std::memcpy(frame + 6, qemuAddress.GetBytes().data(), 6);
  frame[12] = 0x88;
  frame[13] = 0xb5;
  // Payload bytes 14 to 99 are i*7 cut to a byte, so byte 40 holds 280 - 256 = 24.
  for (int i = 14; i < 100; ++i) frame[i] = static_cast<uint8_t>(i * 7);
  qemuCard->SendPacket(frame, 100);
  uint8_t got[1518] = {};
  // No systems are passed here, so only the simulated card is polled while the separate QEMU
  // process delivers the frame.
  const int length = ReceiveWithin(simCard, {}, got);
  ASSERT_GE(length, 100) << "the frame QEMU sent did not reach the simulated board";
  EXPECT_EQ(std::memcmp(got, frame, 100), 0);

  // ... and the board answers to the address QEMU's chip filters for.
  std::memcpy(got, frame + 6, 6);
  std::memcpy(got + 6, frame, 6);
  // Flipping one payload byte makes the answer differ from the frame sent, so an echo of the
  // original would not match.
  got[20] ^= 0xFF;
  simCard->SendPacket(got, 100);
  uint8_t back[1518] = {};
  // Both systems get delay time while the QEMU card is polled, so the simulated chip can actually
  // send its frame.
  const int backLength = ReceiveWithin(qemuCard, {qemu.get(), sim.get()}, back);
  ASSERT_GE(backLength, 100) << "the answer did not reach QEMU's chip";
  EXPECT_EQ(std::memcmp(back, got, 100), 0);

  qemuCard->ClosePacketEngine();
  simCard->ClosePacketEngine();
}

// The echo test between two orvdiag processes, one on QEMU and one on a
// simulated bench, in the direction given.
struct EchoCase {
  const char* name;
  // True puts echo-server on QEMU and the client on the simulated bench; false is the other way
  // round.
  bool serverOnQemu;
};

class QemuEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(QemuEcho, EightThousandFramesPass) {
  SKIP_WITHOUT_QEMU();
  const uint16_t qemuPort = FreeUdpPort();
  const uint16_t simPort = FreeUdpPort();
  const std::string qemuBench = WriteBenchFile("qemu", qemuPort, QemuBenchText(qemuPort, simPort));
  const std::string simBench = WriteBenchFile("sim", simPort, SimBenchText(simPort, qemuPort));
  const bool serverOnQemu = GetParam().serverOnQemu;
  // QEMU's serial ROM holds no maker's address (words 42 to 44 are zero), so
  // its card answers and sends as 00:00:00:00:00:00.
  const std::string serverAddress = serverOnQemu ? "00:00:00:00:00:00" : "02:00:00:00:00:0b";

  // Only the QEMU side needs --detect r83; the simulated bench already names its board R83.
  OrvdiagProcess server(serverOnQemu
                            ? std::vector<std::string>{"--bench", qemuBench, "--detect", "r83", "echo-server"}
                            : std::vector<std::string>{"--bench", simBench, "echo-server"});
  ASSERT_TRUE(server.Started());
  // Waits up to 60 s for the server's address line, which it prints once it is ready.
  ASSERT_TRUE(server.WaitFor("Echo Server Address: " + serverAddress + "\n", 60s)) << server.Output();

  // The bench path is single-quoted inside the command string so it stays one argument.
  const OrvdiagRun client = serverOnQemu
                                ? RunOrvdiag("--bench '" + simBench + "' echo-test --server " + serverAddress)
                                : RunOrvdiag("--bench '" + qemuBench + "' --detect r83 echo-test --server " +
                                             serverAddress);
  EXPECT_EQ(client.status, 0) << client.out << client.err;
  EXPECT_NE(client.out.find("Status: Packets sent 8000, packets received 8000"), std::string::npos) << client.out;
  EXPECT_NE(client.out.find("Result: Echo test completed successfully"), std::string::npos) << client.out;

  EXPECT_EQ(server.Interrupt(), 0) << server.Output();
  // Every data frame and exactly one probe: the client's probe waits in real
  // time on either side, as long as the running server needs to answer.
  std::smatch stopped;
  ASSERT_TRUE(std::regex_search(server.Output(), stopped, std::regex("Echo server stopped: (\\d+) packets")))
      << server.Output();
  // The expected count is 8000 data frames plus the client's one probe, giving 8001.
  EXPECT_EQ(std::stoi(stopped[1]), 8001) << server.Output();
  std::filesystem::remove(qemuBench);
  std::filesystem::remove(simBench);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, QemuEcho,
                         ::testing::Values(EchoCase{"ClientOnQemu", false}, EchoCase{"ServerOnQemu", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- QEMU never outlives the program ----

TEST(QemuLifetime, DestroyingTheBackendStopsQemu) {
  SKIP_WITHOUT_QEMU();
  pid_t pid = -1;
  {
    auto system = StartQemu();
    // Records QEMU's pid before the backend is destroyed at the end of the block.
    pid = system->qemuPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessRunning(pid));
  }
  // The backend has been destroyed here. ProcessRunning counts a zombie as not running, so an
  // unreaped but dead QEMU passes.
  EXPECT_FALSE(ProcessRunning(pid));
}

// How the program ends while QEMU runs under it.
struct EndCase {
  const char* name;
  int signal;
};

class QemuProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(QemuProgramEnd, LeavesNoQemuBehind) {
  SKIP_WITHOUT_QEMU();
  // The echo server runs until it is stopped: QEMU is up while it prints its address.
  OrvdiagProcess program({"--bench", "qemu", "--detect", "r83", "echo-server"});
  ASSERT_TRUE(program.Started());
  // The address line appears only once QEMU is up, so the child lookup below can find it.
  ASSERT_TRUE(program.WaitFor("Echo Server Address:", 60s)) << program.Output();
  // Finds the QEMU children by parent pid and a command name starting with "qemu"; exactly one is
  // expected.
  const std::vector<pid_t> qemu = QemuChildren(program.pid());
  ASSERT_EQ(qemu.size(), 1u);
  // The cases include SIGKILL, where the program gets no chance to clean up, and QEMU must still
  // go.
  kill(program.pid(), GetParam().signal);
  const int status = program.WaitExit(30s);
  EXPECT_NE(status, -2) << "the program did not end";
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (ProcessRunning(qemu[0]) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(ProcessRunning(qemu[0])) << "QEMU outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Signals, QemuProgramEnd,
                         ::testing::Values(EndCase{"CtrlC", SIGINT}, EndCase{"Terminated", SIGTERM},
                                           EndCase{"Killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Losing QEMU is an error with a clear message, never a hang ----

TEST(QemuLoss, APrimitiveAfterQemuDiedThrowsAndEveryLaterOneToo) {
  SKIP_WITHOUT_QEMU();
  auto system = StartQemu();
  system->KillQemuForTest();
  try {
    // The first primitive after QEMU's death must throw BackendFailure, with "QEMU backend failed"
    // in its message.
    system->ReadConfig32(0, 2, 0, 0);
    FAIL() << "no failure after QEMU died";
  } catch (const BackendFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("QEMU backend failed"), std::string::npos) << failure.what();
  }
  // The backend stays marked lost, every later primitive throws too, and the failure is also
  // recorded.
  EXPECT_TRUE(system->lost());
  EXPECT_THROW(system->WritePort32(0xCF8, 0x80001000), BackendFailure);
  ASSERT_NE(RecordedBackendFailure(), nullptr);
  // Clears the recorded failure so the tests that follow do not see it.
  ClearBackendFailure();
}

TEST(QemuLoss, QemuKilledUnderARunningCommandEndsItWithStatusThree) {
  SKIP_WITHOUT_QEMU();
  OrvdiagProcess program({"--bench", "qemu", "--detect", "r83", "echo-server"});
  ASSERT_TRUE(program.WaitFor("Echo Server Address:", 60s)) << program.Output();
  const std::vector<pid_t> qemu = QemuChildren(program.pid());
  ASSERT_EQ(qemu.size(), 1u);
  // Kills only QEMU with signal 9 while the echo server runs on it. The program must end with
  // status 3 and name that signal.
  kill(qemu[0], SIGKILL);
  EXPECT_EQ(program.WaitExit(30s), 3) << program.Output();
  EXPECT_NE(program.Output().find("orvdiag: QEMU backend failed:"), std::string::npos) << program.Output();
  EXPECT_NE(program.Output().find("QEMU was killed by signal 9"), std::string::npos) << program.Output();
}

TEST(QemuLoss, AQemuThatCannotStartIsStatusThreeWithTheReason) {
  const struct {
    const char* binary;
    const char* expected;
  } cases[] = {
      {"/nonexistent/qemu-system-x86_64", "install Debian's qemu-system-x86 package"},
      {"/bin/false", "QEMU did not start: QEMU exited with status 1"},
  };
  for (const auto& c : cases) {
    // Port 0 only fills the file name; each case rewrites and then removes the same path.
    const std::string path = WriteBenchFile(
        "badqemu", 0, std::string("[qemu]\nbinary = \"") + c.binary + "\"\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0a\"\n");
    // `list` has to start QEMU, so a bad binary makes it fail with status 3 and the reason on
    // standard error.
    const OrvdiagRun run = RunOrvdiag("--bench '" + path + "' list");
    EXPECT_EQ(run.status, 3) << c.binary << ": " << run.out << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.binary << ": " << run.err;
    std::filesystem::remove(path);
  }
}

}  // namespace
