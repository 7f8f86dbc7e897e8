// The Send/Receive bench on the command line: "send" streams raw frames from
// a board, "receive" lists the frames a board receives, with the dialog's
// payload choices and counters.
#include <csignal>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/send_recv_dialog.h"
#include "cli/board_selection.h"
#include "cli/commands.h"
#include "cli/dialog_cli.h"
#include "cli/seconds_option.h"
#include "cli/session.h"
#include "cli/stop_signals.h"
#include "pci/pci_system.h"

namespace {

// Options for one of the two commands. Each command gets its own copy, held by a shared pointer so
// the parser can fill it and the runner can read it after parsing. The default destination is the
// broadcast address, and "receive" registers none of the send-only options, so they keep their
// defaults there.
struct FrameOptions {
  std::vector<std::string> boards;
  std::string to = "ff:ff:ff:ff:ff:ff";
  std::string from;
  unsigned count = 0;  // 0: continuous
  unsigned size = SendRecvDialog::kMinPacketSize;
  std::string payload = "incrementing";
  std::string pattern;
  double seconds = 0;  // 0: until the count is sent (send) or Ctrl-C
};

// Handed to every Poll call; Ctrl-C, the time limit and the grace are only checked between polls.
constexpr uint64_t kPollMicros = 20000;
// In text mode the counters line is repeated once per second of monotonic time.
constexpr uint64_t kReportMicros = 1000000;
// After a counted stream, frames already on their way (answers of an echo
// station, for one) are still taken for this long.
constexpr uint64_t kGraceMicros = 300000;

// Maps the --payload word to its kind; the parser admits only the three listed words, and any
// other word would fall back to Incrementing.
PayloadKind PayloadFromName(const std::string& name) {
  if (name == "random") return PayloadKind::Random;
  if (name == "specific") return PayloadKind::Specific;
  return PayloadKind::Incrementing;
}

// One counters line, flushed so that a pipe or terminal sees each report as soon as it is made.
void PrintCounters(FILE* out, const SendRecvDialog& bench) {
  std::fprintf(out, "Sent %llu frames (%llu bytes)  Received %llu frames (%llu bytes)  Throughput: %s Mbits/sec\n",
               static_cast<unsigned long long>(bench.framesSent), static_cast<unsigned long long>(bench.bytesSent),
               static_cast<unsigned long long>(bench.framesReceived),
               static_cast<unsigned long long>(bench.bytesReceived), bench.ThroughputText().c_str());
  std::fflush(out);
}

// Merged into the board's JSON object at the end, where these keys replace any board key of the
// same name.
nlohmann::json CountersJson(const SendRecvDialog& bench, double seconds) {
  return {{"frames_sent", bench.framesSent},         {"bytes_sent", bench.bytesSent},
          {"frames_received", bench.framesReceived}, {"bytes_received", bench.bytesReceived},
          {"seconds", seconds}};
}

// Runs the bench on the one selected board: `sending` streams, otherwise it
// only lists what arrives. Ends after `seconds`, when a counted stream is
// sent, or on Ctrl-C.
int RunFrames(const GlobalOptions& options, const FrameOptions& opts, bool sending) {
  // Even when several boards are named, only the first selected board is used.
  Session session(options);
  SelectBoards(session.Dialog(), opts.boards);
  RefuseUnsafeBoards(session);  // a sending board must be one of ours
  const dialog_cli::Board board = dialog_cli::SelectedBoards(session).front();
  PCI_Card& card = dialog_cli::MakeCurrent(session, board);
  FILE* out = session.Out();
  PCI_System& system = session.System();

  SendRecvDialog bench(card);
  // Complaints about the options (destination, source, count, pattern) count as usage errors, and
  // the bench's messages say which one.
  auto failed = [&] {
    dialog_cli::PrintMessages(stderr, bench.messages.List());
    return kExitUsage;
  };
  // A bench that cannot be opened is a failed run, not a usage error.
  if (!bench.Open()) {
    dialog_cli::PrintMessages(stderr, bench.messages.List());
    return kExitFailed;
  }
  if (!options.json) {
    std::fprintf(out, "%s\n", dialog_cli::BoardTitle(board, card).c_str());
    std::fflush(out);
  }
  if (sending) {
    // The fields are filled in the way the dialog's boxes are, then "left", which checks them. Any
    // complaint lands in messages, so the list is checked before sending starts.
    bench.destinationText = opts.to;
    bench.packetSizeText = std::to_string(opts.size);
    bench.LeaveDestination();
    // An empty --from leaves the source untouched, so the board's own address is sent.
    if (!opts.from.empty()) {
      bench.sourceText = opts.from;
      bench.LeaveSource();
    }
    if (!bench.messages.List().empty()) return failed();
    bench.payload = PayloadFromName(opts.payload);
    bench.patternText = opts.pattern;
    bench.countText = std::to_string(opts.count);
    // A --count above zero starts a counted stream, otherwise a continuous one. If the start is
    // refused, its messages are printed as a usage error.
    if (!(opts.count > 0 ? bench.SendCount() : bench.Continuous())) return failed();
  }

  // Installed only once the bench runs; from here on, Ctrl-C ends the loop, the bench is closed
  // and the counters are still printed.
  StopSignals signals;
  const uint64_t start = system.MonotonicMicroseconds();
  // Zero means no time limit, as the loop's last check shows.
  const uint64_t limit = RunMicros(opts.seconds);
  uint64_t nextReport = start + kReportMicros;
  size_t listed = 0;
  // The first poll time at which the counted stream was no longer sending; 0 means that moment has
  // not come yet.
  uint64_t sentAt = 0;
  while (!StopSignals::Requested()) {
    bench.Poll(kPollMicros);
    // Only a text-mode receive prints frames; JSON reports just the counters.
    if (!sending && !options.json) {
      // Each frame is printed as it arrives (a cleared or trimmed list restarts).
      if (listed > bench.Received().size()) listed = 0;
      for (; listed < bench.Received().size(); ++listed)
        std::fprintf(out, "%s\n", SendRecvDialog::ListLine(bench.Received()[listed]).c_str());
      std::fflush(out);
      // The list is emptied after each print, so the next poll's list holds only new frames and
      // listed starts again from zero.
      bench.ClearList();
      listed = 0;
    }
    const uint64_t now = system.MonotonicMicroseconds();
    // nextReport is taken from now rather than advanced by one second, so a slow poll delays the
    // next report instead of producing several at once.
    if (!options.json && now >= nextReport) {
      PrintCounters(out, bench);
      nextReport = now + kReportMicros;
    }
    // A counted stream ends only after a quiet grace: if it finishes at 5.00 s, sentAt is set
    // there and the loop breaks at the first poll at or after 5.30 s.
    if (sending && opts.count > 0 && !bench.Sending()) {
      if (sentAt == 0) sentAt = now;
      if (now - sentAt >= kGraceMicros) break;
    }
    // The time limit applies to sending and receiving alike, and it can cut the grace short.
    if (limit != 0 && now - start >= limit) break;
  }
  // The bench is closed before the elapsed time is taken, so seconds covers the whole run, grace
  // included.
  bench.Close();
  const double seconds = static_cast<double>(system.MonotonicMicroseconds() - start) / 1e6;
  if (options.json) {
    nlohmann::json report = dialog_cli::BoardJson(board, card);
    report.update(CountersJson(bench, seconds));
    std::fprintf(out, "%s\n", report.dump(2).c_str());
  } else {
    PrintCounters(out, bench);
  }
  return kExitOk;
}

// Both commands share these options. --seconds is range-checked by the parser, so a bad value
// fails before any command runs.
CLI::App* AddCommonOptions(CLI::App* command, FrameOptions& opts) {
  command->add_option("--board", opts.boards, "The board as BUS:SLOT (default: the first listed board)");
  command->add_option("--seconds", opts.seconds, "Stop after this many seconds, 0.001 to 31536000")
      ->check(RunSecondsRange());
  return command;
}

}  // namespace

// Each callback only stores a runner in run, and main calls that runner after parsing, so only the
// chosen command runs, once, with its options filled. The runners hold options by reference, so
// options must outlive run.
void AddFrameCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto send = std::make_shared<FrameOptions>();
  auto* sendCommand = AddCommonOptions(
      app.add_subcommand("send", "Send raw frames from a board (a counted stream, or continuously until Ctrl-C)"),
      *send);
  sendCommand->add_option("--to", send->to, "Destination address (default: broadcast)");
  sendCommand->add_option("--from", send->from, "Source address (default: the board's own)");
  // --count must be at least 1, so a count of 0 comes only from leaving the option out, which
  // selects continuous sending.
  sendCommand->add_option("--count", send->count, "Frames to send (default: continuous)")
      ->check(CLI::Range(1u, SendRecvDialog::kMaxCount));
  sendCommand->add_option("--size", send->size, "Payload bytes per frame, 46 to 1500")
      ->check(CLI::Range(SendRecvDialog::kMinPacketSize, SendRecvDialog::kMaxPacketSize));
  sendCommand->add_option("--payload", send->payload, "incrementing, random or specific")
      ->check(CLI::IsMember({"incrementing", "random", "specific"}));
  sendCommand->add_option("--pattern", send->pattern, "Hexadecimal bytes repeated as the payload (with --payload specific)");
  sendCommand->callback([&options, &run, send] { run = [&options, send] { return RunFrames(options, *send, true); }; });

  auto receive = std::make_shared<FrameOptions>();
  auto* receiveCommand = AddCommonOptions(
      app.add_subcommand("receive", "List the frames a board receives until Ctrl-C or --seconds"), *receive);
  receiveCommand->callback(
      [&options, &run, receive] { run = [&options, receive] { return RunFrames(options, *receive, false); }; });
}
