/*
 * Drives orvdiag's network commands (echo-test, echo-server, selftest and bd-level-echo) and
 * checks their text and JSON output and exit status: 0 on a pass, 1 on a failed or interrupted
 * test, 2 on a refused option. Short runs go through RunOrvdiag, which returns once the program
 * has ended. Runs that must be signalled or timed use OrvdiagProcess, whose WaitFor, Signal,
 * WaitExit and Output let a test act while the program runs. Tests that use the echo benches under
 * ORV_SOURCE_DIR hold an EchoPortsLock for their whole body. StationBench writes a temporary bench
 * file whose segment has an echo station at 02:00:00:00:00:ee.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/qemu_test_support.h"
#include "support/echo_ports_lock.h"
#include "support/orvdiag_process.h"
#include "support/run_orvdiag.h"

namespace {

// True when part occurs anywhere in text, so a check holds whatever lines surround the expected
// ones.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes a one-board bench with an echo station; answers its path.
std::string StationBench(const std::string& name, const std::string& segmentKeys) {
  // The process id in the file name keeps parallel test processes from overwriting each other's
  // bench.
  const std::string path = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".toml")).string();
  // segmentKeys goes into the segment table after echo_station and before the board table, so
  // callers can add segment settings. The temporary ofstream closes at the end of the statement,
  // so the file is complete before the path is returned.
  std::ofstream(path) << "[[segment]]\nname = \"lan\"\necho_station = \"02:00:00:00:00:ee\"\n"
                      << segmentKeys << "\n[[board]]\ndevice = 3\nmodel = \"R83\"\nsegment = \"lan\"\n";
  return path;
}

TEST(EchoTestCommand, ExitStatusFollowsTheResult) {
  // On the default bench the address 02:00:00:00:00:ee answers. The bd-level-echo test below uses
  // ...:ef, which does not.
  const OrvdiagRun pass = RunOrvdiag("echo-test --server 02:00:00:00:00:ee --board 0:3");
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_TRUE(Has(pass.out, "Board 0:3 R83\nTesting port 0\nEcho Server Contacted\n")) << pass.out;
  // A passing run sends and receives 8000 packets on port 0.
  EXPECT_TRUE(Has(pass.out, "Status: Packets sent 8000, packets received 8000\n"));
  EXPECT_TRUE(Has(pass.out, "Progress: Port 0 8000\n"));
  EXPECT_TRUE(Has(pass.out, "Shutting down adapter. . .\nResult: Echo test completed successfully\n"));

  // With echo_corrupt_every set to 889 on the station's segment, the run ends in too many errors
  // and status 1.
  const std::string bench = StationBench("echo-bad", "echo_corrupt_every = 889\n");
  const OrvdiagRun bad = RunOrvdiag("--bench '" + bench + "' echo-test --server 02:00:00:00:00:ee");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.out, "Result: Echo tests failed - too many errors\nEcho Test Failed\n")) << bad.out;
  std::filesystem::remove(bench);

  // Even 7999 packets is refused as a usage error naming --packets, just as 0 is in the list
  // tests.
  const OrvdiagRun few = RunOrvdiag("echo-test --server 02:00:00:00:00:ee --packets 7999 --board 0:3");
  EXPECT_EQ(few.status, 2) << "a bad option, refused before any board runs";
  EXPECT_TRUE(Has(few.err, "--packets")) << few.err;

  // An address of three fields is refused with status 2 before any board runs.
  const OrvdiagRun usage = RunOrvdiag("echo-test --server 02:00:00 --board 0:3");
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(Has(usage.err, "--server takes an Ethernet address")) << usage.err;
}

TEST(EchoTestCommand, InterruptEndsTheTestWithItsReport) {
  // Bench A's wire leaves the process, so its probes wait in real time (11
  // probes, 2 to 3 seconds apart) for a server that never answers: time
  // enough to interrupt.
  EchoPortsLock ports;
  const std::vector<std::string> bench = {"--bench", std::string(ORV_SOURCE_DIR) + "/bench/echo-a.toml"};
  const std::vector<std::string> test = {"echo-test", "--server", "02:00:00:00:00:77"};
  // Builds the argument list with --json, when asked, after the bench option and before echo-test,
  // the order every call in these tests uses.
  auto arguments = [&](bool json) {
    std::vector<std::string> all = bench;
    if (json) all.push_back("--json");
    all.insert(all.end(), test.begin(), test.end());
    return all;
  };

  OrvdiagProcess text(arguments(false));
  // Waits up to 60 seconds for the first port line, so the signal lands while the probes are still
  // waiting.
  ASSERT_TRUE(text.WaitFor("Testing port 0\n", std::chrono::seconds(60))) << text.Output();
  // The value compared is the exit status after SIGINT; an interrupted test exits 1.
  EXPECT_EQ(text.Signal(SIGINT), 1) << text.Output();
  const std::string ending = "Result: Echo test interrupted\nResult: Failed Echo Test\nEcho test interrupted\n";
  ASSERT_GE(text.Output().size(), ending.size());
  // The text run must end with these three lines, in this order, with nothing after them.
  EXPECT_EQ(text.Output().substr(text.Output().size() - ending.size()), ending) << text.Output();

  // The JSON report prints nothing before its end; the test waits well into
  // the probes instead.
  OrvdiagProcess json(arguments(true));
  ASSERT_TRUE(json.Started());
  // Four seconds covers at least one probe interval of 2 to 3 seconds.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // SIGTERM ends the run like SIGINT, with status 1, and the whole JSON report still reaches
  // standard output, so it parses.
  EXPECT_EQ(json.Signal(SIGTERM), 1) << json.Output();
  const auto report = nlohmann::json::parse(json.Output());
  EXPECT_TRUE(report["interrupted"].get<bool>());
  EXPECT_FALSE(report["passed"].get<bool>());
  ASSERT_EQ(report["boards"].size(), 1u);
  EXPECT_EQ(report["boards"][0]["answer"], "Echo test interrupted");
  // The board's last report carries the failed result.
  EXPECT_EQ(report["boards"][0]["reports"].back()["result"], "Failed Echo Test");
}

TEST(EchoTestCommand, JsonReportCarriesEveryBoard) {
  // Without --board every board of the default bench runs, three here, and the last board's final
  // report is the success line.
  const OrvdiagRun run = RunOrvdiag("--json echo-test --server 02:00:00:00:00:ee");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  EXPECT_TRUE(report["passed"].get<bool>());
  ASSERT_EQ(report["boards"].size(), 3u);
  EXPECT_EQ(report["boards"][2]["reports"].back()["result"], "Echo test completed successfully");
}

TEST(EchoServerCommand, PrintsAddressAndCountersAndStopsAfterItsSeconds) {
  // --seconds takes a fraction. With no traffic during the 1.5 seconds every counter stays zero.
  const OrvdiagRun run = RunOrvdiag("echo-server --board 0:4 --seconds 1.5");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Board 0:4 R51\nEcho Server Address: 02:13:d8:00:04:00\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Packets Echoed: 0  Bytes Echoed: 0  Throughput: 0 Mbits/sec\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Echo server stopped: 0 packets, 0 bytes echoed\n")) << run.out;
}

// A person gave the seconds, so they are seconds of the wall clock on every
// backend: on the built-in bench (whose sleeps skip otherwise), on a bench
// whose wire leads to another process, and on QEMU's chip.
TEST(EchoServerCommand, RunsItsSecondsOfWallTimeOnEveryBackend) {
  EchoPortsLock ports;
  struct Backend {
    const char* name;
    std::vector<std::string> arguments;
  };
  std::vector<Backend> backends = {{"built-in", {}},
                                   {"UDP-linked", {"--bench", std::string(ORV_SOURCE_DIR) + "/bench/echo-b.toml"}}};
  // QEMU joins the backends only when QemuMissing returns empty.
  if (QemuMissing().empty()) backends.push_back({"QEMU", {"--bench", "qemu", "--detect", "r83"}});
  for (Backend& backend : backends) {
    // The echo-server arguments follow each backend's own options.
    backend.arguments.insert(backend.arguments.end(), {"echo-server", "--seconds", "3"});
    OrvdiagProcess server(backend.arguments);
    // Timing starts at the address line, not at launch, so start-up time on slower backends is not
    // counted.
    ASSERT_TRUE(server.WaitFor("Echo Server Address: ", std::chrono::seconds(60))) << backend.name << server.Output();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.WaitExit(std::chrono::seconds(30)), 0) << backend.name << server.Output();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least 2.95 seconds of wall time for 3 requested seconds leaves room for clock
    // granularity. Less than 6 catches a server that runs well past its time.
    EXPECT_GE(seconds, 2.95) << backend.name;
    EXPECT_LT(seconds, 6.0) << backend.name;
    EXPECT_TRUE(Has(server.Output(), "Echo server stopped: 0 packets, 0 bytes echoed\n")) << server.Output();
  }
}

TEST(SelftestCommand, PrintsEachBoardsCodeAndMeaning) {
  // A passing self-test prints only the board line and code 0, and exits 0.
  const OrvdiagRun pass = RunOrvdiag("selftest --board 0:4");
  EXPECT_EQ(pass.status, 0) << pass.err;
  EXPECT_EQ(pass.out, "Board 0:4 R51\nSelf-test code 0: all checks passed\n");

  // The self-test expects an LXT970; the R83 TX board carries an LXT971.
  const OrvdiagRun lxt971 = RunOrvdiag("selftest --board 0:3");
  EXPECT_EQ(lxt971.status, 1);
  // A failing check gives status 1 and a code with its meaning on one line.
  EXPECT_TRUE(Has(lxt971.out, "Self-test code 711: MII register 16 did not read back 0xAAAA\n")) << lxt971.out;
}

TEST(BdLevelEchoCommand, LogsEachBoardsEchoTestInItsBlock) {
  const OrvdiagRun pass = RunOrvdiag("bd-level-echo --server 02:00:00:00:00:ee --board 0:3");
  EXPECT_EQ(pass.status, 0) << pass.err;
  // Each board's block ends with a blank line after its echo result.
  EXPECT_TRUE(Has(pass.out, "Passed PHY Loopback\nTesting Echo Test ...\nPassed Echo Test\n\n")) << pass.out;

  // No echo server answers at ...:ef, so the block logs the failure for port 0 and the status is
  // 1.
  const OrvdiagRun fail = RunOrvdiag("--json bd-level-echo --server 02:00:00:00:00:ef --board 0:3");
  EXPECT_EQ(fail.status, 1);
  const auto report = nlohmann::json::parse(fail.out);
  const auto& log = report["log"];
  auto it = std::find(log.begin(), log.end(), "FAILED Echo Test: No Echo Server on port 0");
  ASSERT_NE(it, log.end()) << fail.out;
  // In the JSON log the blank line that closes the block is an empty string right after the
  // failure entry.
  EXPECT_EQ(*(it + 1), "");

  // Without a server address the command exchanges no traffic, as before.
  const OrvdiagRun plain = RunOrvdiag("bd-level-echo --board 0:3");
  EXPECT_EQ(plain.status, 0);
  // The output has no echo test lines at all, passed or failed.
  EXPECT_FALSE(Has(plain.out, "Echo Test"));
}

}  // namespace
