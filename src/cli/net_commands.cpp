// The network tests on the command line: the echo server, the echo test
// against a server elsewhere on the segment, and the packet engine's
// built-in self-test.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/echo_figures.h"
#include "app/run_recorder.h"
#include "cards/dec21143_card.h"
#include "cards/eeprom_write_guard.h"
#include "cards/pci_card.h"
#include "cli/address_option.h"
#include "cli/commands.h"
#include "cli/dialog_cli.h"
#include "cli/seconds_option.h"
#include "cli/session.h"
#include "cli/stop_signals.h"
#include "hw/adapter.h"
#include "hw/r83drv.h"
#include "net/echo_client.h"
#include "net/echo_reporter.h"
#include "net/echo_server.h"
#include "pci/pci_system.h"

namespace {

// ---- echo-server ----

// Frames per port echo-test may be asked for: each is tracked by one byte.
constexpr int kMaxEchoPackets = 10000000;

// The echo server runs on one board, the first one selected.
struct EchoServerOptions {
  std::vector<std::string> boards;
  double seconds = 0;  // 0: until interrupted
};

// One line per refresh of the server's counters, flushed at once.
void PrintCounters(FILE* out, const EchoServer& server) {
  std::fprintf(out, "Packets Echoed: %lld  Bytes Echoed: %lld  Throughput: %lld Mbits/sec\n",
               static_cast<long long>(server.packetsEchoed), static_cast<long long>(server.bytesEchoed),
               static_cast<long long>(server.throughput));
  std::fflush(out);
}

// Starts the server on the first selected board and steps it until Ctrl-C or the time limit, then
// stops it and reports the totals. In JSON, every refresh is kept as an entry of refreshes.
int RunEchoServer(const GlobalOptions& options, const EchoServerOptions& opts) {
  Session session(options);
  SelectBoards(session.Dialog(), opts.boards);
  RefuseUnsafeBoards(session);
  const dialog_cli::Board board = dialog_cli::SelectedBoards(session).front();
  PCI_Card& card = dialog_cli::MakeCurrent(session, board);
  FILE* out = session.Out();
  PCI_System& system = session.System();
  nlohmann::json refreshes = nlohmann::json::array();

  EchoServer server(&card);
  // Start answers null on success, otherwise the failure text, which is printed with an EEPROM
  // prefix and gives the failed status.
  if (const char* failure = server.Start()) {
    std::fprintf(stderr, "orvdiag: EEProm error: %s\n", failure);
    return kExitFailed;
  }
  if (!options.json) {
    std::fprintf(out, "%s\n", dialog_cli::BoardTitle(board, card).c_str());
    std::fprintf(out, "Echo Server Address: %s\n", server.addressText.c_str());
    std::fflush(out);
  }

  StopSignals signals;
  const uint64_t start = system.MonotonicMicroseconds();
  const uint64_t limit = RunMicros(opts.seconds);
  while (!StopSignals::Requested()) {
    // Step answers true when the counters have been refreshed; each such step gives one printed
    // line or one entry in refreshes.
    if (server.Step()) {
      if (options.json)
        refreshes.push_back({{"packets", server.packetsEchoed}, {"bytes", server.bytesEchoed},
                             {"throughput_mbits", server.throughput}});
      else
        PrintCounters(out, server);
    }
    // With a zero limit, only Ctrl-C or a termination request ends the loop.
    if (limit != 0 && system.MonotonicMicroseconds() - start >= limit) break;
  }
  // The server is stopped before the totals are read, so they are final.
  server.Stop();

  if (options.json) {
    nlohmann::json report = dialog_cli::BoardJson(board, card);
    report["address"] = server.addressText;
    report["refreshes"] = refreshes;
    report["packets"] = server.packetsEchoed;
    report["bytes"] = server.bytesEchoed;
    std::fprintf(out, "%s\n", report.dump(2).c_str());
  } else {
    std::fprintf(out, "Echo server stopped: %lld packets, %lld bytes echoed\n",
                 static_cast<long long>(server.packetsEchoed), static_cast<long long>(server.bytesEchoed));
  }
  return kExitOk;
}

// ---- echo-test ----

// Prints every report as it comes, or collects them for the JSON report.
class PrintingReporter : public EchoReporter {
 public:
  // In JSON mode the reports are gathered per board and handed over by TakeEvents; in text mode
  // each one is printed and flushed as it comes.
  PrintingReporter(FILE* out, bool json) : out_(out), json_(json) {}

  void Message(const char* text) override { Emit("message", text, "%s"); }
  void Result(const char* text) override {
    // A pass rests on this exact result text alone; any other result leaves passed_ as it was.
    if (std::string(text) == "Echo test completed successfully") passed_ = true;
    Emit("result", text, "Result: %s");
  }
  void Status(const char* text) override { Emit("status", text, "Status: %s"); }
  void Progress(const char* text, int count) override {
    if (json_) {
      events_.push_back({{"progress", text}, {"count", count}});
      return;
    }
    std::fprintf(out_, "Progress: %s %d\n", text, count);
    std::fflush(out_);
  }

  bool Passed() const { return passed_; }
  // Hands over the board's events and clears both the list and the pass mark, so the next board
  // starts with no events and unpassed. Text mode calls it only for that reset.
  nlohmann::json TakeEvents() {
    nlohmann::json events = std::move(events_);
    events_ = nlohmann::json::array();
    passed_ = false;
    return events;
  }

 private:
  // format takes text as its only argument, and the newline is written separately.
  void Emit(const char* kind, const char* text, const char* format) {
    if (json_) {
      events_.push_back({{kind, text}});
      return;
    }
    std::fprintf(out_, format, text);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

  FILE* out_;
  bool json_;
  bool passed_ = false;
  nlohmann::json events_ = nlohmann::json::array();
};

// --server is required. packets counts frames per port and is bounded by the parser.
struct EchoTestOptions {
  std::vector<std::string> boards;
  std::string server;
  int packets = 8000;
};

int RunEchoTestCommand(const GlobalOptions& options, const EchoTestOptions& opts) {
  // The server address is parsed before the session opens, so a bad address fails before any bench
  // is touched.
  const EthernetAddress server = ParseAddressOption("--server", opts.server);
  Session session(options);
  SelectBoards(session.Dialog(), opts.boards);
  RefuseUnsafeBoards(session);
  FILE* out = session.Out();
  PrintingReporter reporter(out, options.json);
  nlohmann::json boards = nlohmann::json::array();
  bool allPassed = true;
  // Ctrl-C or a termination request ends the running test with its engine
  // closed, and the report still comes out.
  StopSignals signals;
  for (const dialog_cli::Board& board : dialog_cli::SelectedBoards(session)) {
    if (StopSignals::Requested()) {
      // Between two boards: the interrupted board's own answer said it otherwise.
      if (!options.json) std::fprintf(out, "Echo test interrupted\n");
      break;
    }
    PCI_Card& card = dialog_cli::MakeCurrent(session, board);
    if (!options.json) {
      std::fprintf(out, "%s\n", dialog_cli::BoardTitle(board, card).c_str());
      std::fflush(out);
    }
    RunRecorder* recorder = session.Recorder();
    if (recorder) recorder->BoardStarted(board.bus, board.slot);
    // The counter stands in for the reporter on both of the test's report channels. Its Sent,
    // Received, Errors, Mbits and Results are read back for the records.
    EchoFigureCounter figures(&reporter, &reporter);
    const uint64_t start = session.System().MonotonicMicroseconds();
    // Requested is passed as the stop test, so Ctrl-C can end a board's run partway. answer is
    // null when the test returned no failure text.
    const char* answer = card.RunEchoTestUntil(&figures, &figures, opts.packets, server, StopSignals::Requested);
    // A board passes only with a null answer and the exact success result.
    const bool passed = answer == nullptr && reporter.Passed();
    if (recorder) {
      const double seconds = (session.System().MonotonicMicroseconds() - start) / 1e6;
      recorder->EchoFigures(figures.Sent(), figures.Received(), figures.Errors(), figures.Mbits(seconds));
      // The failure text for the records is the figures' results, then the answer on its own line.
      // With neither, it is "Failed Echo Test".
      std::string failure = passed ? "" : figures.Results();
      if (!passed && answer != nullptr) failure += (failure.empty() ? "" : "\n") + std::string(answer);
      if (!passed && failure.empty()) failure = "Failed Echo Test";
      recorder->Test("Echo Test", failure, seconds);
      recorder->BoardFinished();
    }
    allPassed &= passed;
    if (options.json) {
      nlohmann::json entry = dialog_cli::BoardJson(board, card);
      entry["passed"] = passed;
      // A null answer becomes JSON null rather than an empty string.
      entry["answer"] = answer ? nlohmann::json(answer) : nlohmann::json(nullptr);
      entry["reports"] = reporter.TakeEvents();
      boards.push_back(entry);
    } else {
      // In text mode the reports were printed already, so the call only resets the pass mark.
      reporter.TakeEvents();
      if (answer != nullptr) std::fprintf(out, "%s\n", answer);
    }
  }
  // An interrupt fails the whole run even when every board tested so far passed, and the JSON
  // report says so.
  const bool interrupted = StopSignals::Requested();
  allPassed &= !interrupted;
  if (options.json)
    std::fprintf(out, "%s\n",
                 nlohmann::json({{"boards", boards}, {"passed", allPassed}, {"interrupted", interrupted}}).dump(2).c_str());
  return allPassed ? kExitOk : kExitFailed;
}

// ---- selftest ----

const char* LoopbackMeaning(int code) {
  // Meaning of the remainder once the speed offset (800 or 900) is taken off a self-test code.
  switch (code) {
    case 10: return "bus mastering disabled";
    case 20: return "transmit descriptor not returned";
    case 30: return "receive descriptor not returned";
    case 40: return "received byte wrong";
    default: return "unknown loopback code";
  }
}

// Example: 830 is above 800 and below 900, which leaves 30, so it reads "loopback at 100 Mb/s
// failed: receive descriptor not returned". The codes 800 and 900 themselves, like any code not
// listed, give "unknown code".
std::string SelftestMeaning(int code) {
  switch (code) {
    case 0: return "all checks passed";
    case 100: return "a configuration dword differs from its expected value";
    case 200: return "a read-only configuration bit (mask 1) changed when written";
    case 300: return "a read-only configuration bit (mask 2) changed when written";
    case 400: return "a read-only configuration bit (mask 3) changed when written";
    case 510: return "neither I/O nor memory space is enabled in CFCS";
    case 520: return "a CSR differs from its expected value";
    case 521: return "a read-only CSR bit changed when written";
    case 530: return "with CFCS cleared, a CSR read differs from CSR0's read";
    case 531: return "with CFCS cleared, a CSR changed after writing its complement";
    case 540: return "a CSR differs from its expected value after the writes";
    case 630: return "an EEPROM word did not read back inverted after writing its complement";
    case 640: return "an EEPROM word did not read back after restoring it";
    case 660: return "EEPROM word 0 changed although writing was disabled";
    case 710: return "MII register 16 did not read back 0x5555";
    case 711: return "MII register 16 did not read back 0xAAAA";
    case 721: return "an MII register differs from its expected value";
    case 722: return "a read-only MII bit changed when written";
    case 730: return "MII register 18 bit 14 is clear";
    case 740: return "MII register 20 bit 2 is set";
    default: break;
  }
  if (code > 800 && code < 900) return std::string("loopback at 100 Mb/s failed: ") + LoopbackMeaning(code - 800);
  if (code > 900 && code < 1000) return std::string("loopback at 10 Mb/s failed: ") + LoopbackMeaning(code - 900);
  return "unknown code";
}

// The self-test's name in the line's records.
constexpr const char* kSelftestName = "Self-test";

// For each board: check the engine, copy the EEPROM, take the write guard, prepare the engine, run
// the self-test, then shut down, close and reset. Each board gets one record, and a board that is
// not run fails the whole run.
int RunSelftest(const GlobalOptions& options, const std::vector<std::string>& boardNames) {
  Session session(options);
  SelectBoards(session.Dialog(), boardNames);
  RefuseUnsafeBoards(session);
  FILE* out = session.Out();
  nlohmann::json boards = nlohmann::json::array();
  bool allPassed = true;
  RunRecorder* recorder = session.Recorder();
  for (const dialog_cli::Board& board : dialog_cli::SelectedBoards(session)) {
    PCI_Card& card = dialog_cli::MakeCurrent(session, board);
    nlohmann::json entry = dialog_cli::BoardJson(board, card);
    if (!options.json) std::fprintf(out, "%s\n", dialog_cli::BoardTitle(board, card).c_str());
    if (recorder) recorder->BoardStarted(board.bus, board.slot);
    const uint64_t start = session.System().MonotonicMicroseconds();
    // Does nothing without a recorder. It finishes the board's record, so each board takes exactly
    // one of the two paths that call it: notRun, or the final record.
    const auto record = [&](const std::string& failure) {
      if (!recorder) return;
      recorder->Test(kSelftestName, failure, (session.System().MonotonicMicroseconds() - start) / 1e6);
      recorder->BoardFinished();
    };
    // Marks the run failed, stores the reason in the board's entry and records it as the test's
    // failure.
    const auto notRun = [&](const char* why) {
      allPassed = false;
      entry["error"] = why;
      if (!options.json) std::fprintf(out, "Self-test not run: %s\n", why);
      boards.push_back(entry);
      record(std::string("Self-test not run: ") + why);
    };
    Adapter* adapter = card.adapter;
    // A card with no adapter, or one the engine refuses, is not run, and the refusal text says
    // why.
    if (const char* refusal = adapter == nullptr ? "no packet engine for this card" : DEC21143_Card::EngineRefusal(card)) {
      // For this one vendor and device ID pair, the message adds a hint to choose the model with
      // --detect.
      const bool unrecognised = card.VendorId() == 0x1011 && card.DeviceId() == 0x0019;
      const std::string why = std::string(refusal) + (unrecognised ? " Select its model with --detect r51 or --detect r83." : "");
      notRun(why.c_str());
      continue;
    }
    // The self-test writes the complement of every EEPROM word: a copy is
    // kept and the run recorded first, as for the board test.
    uint16_t image[64];
    try {
      // Reads all 64 words; a read that throws a C string makes the board "not run".
      for (int w = 0; w < 64; ++w) image[w] = card.ReadEeprom(w);
    } catch (const char* text) {
      notRun(text);
      continue;
    }
    // The guard is built from the saved image and lives until the end of this board's pass, so it
    // outlasts the self-test. If it refuses, the self-test is not run.
    const GuardedEepromWrites guard(card, image);
    if (guard.Refusal() != nullptr) {
      notRun(guard.Refusal());
      continue;
    }
    // The self-test uses the descriptor area as scratch: the engine is
    // prepared for it, and released afterwards.
    static const uint32_t kEngineDefaults[2] = {0, 0};
    // These fields are cleared before init, so a lasterror read after a failed init comes from
    // this call alone.
    adapter->dmaused = 0;
    adapter->rxready = nullptr;
    adapter->lasterror = nullptr;
    if (r83drv_init(adapter, 16, 16, kEngineDefaults) != 0) {
      notRun(adapter->lasterror ? adapter->lasterror : "the packet engine could not be prepared");
      continue;
    }
    // The code is read first. Shutdown, close and the card reset then follow in that order on
    // every board that got this far, whatever the code.
    const uint16_t code = adapter->selftest(adapter);
    adapter->shutdown(adapter);
    adapter->close(adapter);
    card.Reset();
    // Zero is a pass; any other code fails the run and is recorded with its meaning.
    allPassed &= code == 0;
    entry["code"] = code;
    entry["meaning"] = SelftestMeaning(code);
    if (!options.json) std::fprintf(out, "Self-test code %u: %s\n", code, SelftestMeaning(code).c_str());
    boards.push_back(entry);
    record(code == 0 ? "" : "Self-test code " + std::to_string(code) + ": " + SelftestMeaning(code));
  }
  if (options.json)
    std::fprintf(out, "%s\n", nlohmann::json({{"boards", boards}, {"passed", allPassed}}).dump(2).c_str());
  return allPassed ? kExitOk : kExitFailed;
}

}  // namespace

// Three commands, each storing a runner in run from its callback. Their options sit in shared
// pointers that the runners keep alive after parsing.
void AddNetCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto server = std::make_shared<EchoServerOptions>();
  auto* echoServer = app.add_subcommand("echo-server", "Echo every frame sent to a board's address until Ctrl-C");
  echoServer->add_option("--board", server->boards, "The board as BUS:SLOT (default: the first listed board)");
  echoServer->add_option("--seconds", server->seconds,
                         "Stop after this many seconds, 0.001 to 31536000 (default: run until interrupted)")
      ->check(RunSecondsRange());
  echoServer->callback([&options, &run, server] { run = [&options, server] { return RunEchoServer(options, *server); }; });

  auto test = std::make_shared<EchoTestOptions>();
  auto* echoTest = app.add_subcommand("echo-test", "Run the echo test of the selected boards against an echo server");
  echoTest->add_option("--server", test->server, "The echo server's Ethernet address")->required();
  echoTest->add_option("--board", test->boards, "A board as BUS:SLOT (repeatable; default every listed board)");
  // The parser bounds the frame count, from the client's minimum up to kMaxEchoPackets.
  echoTest->add_option("--packets", test->packets, "Data frames per port (8000 to 10000000)")
      ->check(CLI::Range(EchoClient::kMinPacketCount, kMaxEchoPackets));
  echoTest->callback([&options, &run, test] { run = [&options, test] { return RunEchoTestCommand(options, *test); }; });

  auto selftestBoards = std::make_shared<std::vector<std::string>>();
  auto* selftest = app.add_subcommand("selftest", "Run the packet engine's built-in self-test on the selected boards");
  selftest->add_option("--board", *selftestBoards, "A board as BUS:SLOT (repeatable; default every listed board)");
  selftest->callback([&options, &run, selftestBoards] {
    run = [&options, selftestBoards] { return RunSelftest(options, *selftestBoards); };
  });
}
