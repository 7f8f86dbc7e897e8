/*
 * Listens to the window's BD Level runs, keeping for each board started its card name, passed
 * count and the names of failed tests, and passing echo progress to the progress callback.
 * SummarisedBdLevel and SummarisedBdLevelEcho hold the dialog busy, run the board commands with
 * the summary as observer, and then append Lines() to the dialog's results log.
 */
#include "app/run_summary.h"

#include <cstdio>

#include "app/main_dialog.h"
#include "cards/pci_card.h"
#include "pci/pci_system.h"

void RunSummary::BoardStarted(int bus, int device) {
  PCI_Card* card = dialog_.System().card;
  // The card name is taken when the board starts; "?" stands in when the system has no current
  // card.
  boards_.push_back({bus, device, card != nullptr ? card->Name() : "?", 0, {}});
}

void RunSummary::TestProgress(const std::string& name, int done, int total) {
  if (!progress || total <= 0) return;
  // Widened to 64 bits so done times 100 cannot overflow: 4000 of 8000 gives 50.
  const int percent = static_cast<int>(static_cast<int64_t>(done) * 100 / total);
  // Only a change of whole per cent is reported, so 8000 frames give at most 101 reports.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  progress(name + ": " + std::to_string(done) + " of " + std::to_string(total) + " frames echoed (" +
           std::to_string(percent) + " %)");
}

void RunSummary::TestFinished(const std::string& name, const char* result, uint64_t) {
  // The progress line is cleared only when one was shown during this test.
  if (lastPercent_ >= 0 && progress) progress("");
  lastPercent_ = -1;
  // A test reported before any board started is not counted.
  if (boards_.empty()) return;
  if (result == nullptr)
    ++boards_.back().passed;
  else
    boards_.back().failed.push_back(name);
}

std::vector<std::string> RunSummary::Lines() const {
  std::vector<std::string> lines;
  bool anyTested = false;
  for (const Board& board : boards_) {
    char head[64];
    std::snprintf(head, sizeof head, "Summary Bus=%02d Dev=%02d ", board.bus, board.device);
    std::string line = head + board.card + ": ";
    const int tests = board.passed + static_cast<int>(board.failed.size());
    anyTested |= tests > 0;
    if (tests == 0) {
      line += "no test ran";
    } else {
      line += std::to_string(board.passed) + " passed";
      if (!board.failed.empty()) {
        line += ", " + std::to_string(board.failed.size()) + " FAILED (";
        // Failed test names are joined with commas, in the order they failed.
        for (size_t i = 0; i < board.failed.size(); ++i) line += (i ? ", " : "") + board.failed[i];
        line += ")";
      }
    }
    lines.push_back(line);
  }
  if (echoNotRun) lines.push_back("Echo Test not run: no echo test server given under \"Echo test server\"");
  // When the operator stopped the run, nothing being tested is not reported as a problem.
  if (!anyTested && !dialog_.StopRequested())
    lines.push_back(boards_.empty() ? "No board was tested: no board is selected"
                                    : "No board was tested: no selected board has tests (an Unknown Card has none; "
                                      "choose its type under Startup Parameters)");
  return lines;
}

namespace {
void Finish(MainDialog& dialog, const RunSummary& summary) {
  for (const std::string& line : summary.Lines()) dialog.Log().Append(line);
}
}  // namespace

void SummarisedBdLevel(MainDialog& dialog, std::function<void(const std::string&)> progress) {
  MainDialog::Busy busy(dialog);
  RunSummary summary(dialog);
  summary.progress = std::move(progress);
  board_commands::BdLevel(dialog, &summary);
  Finish(dialog, summary);
}

void SummarisedBdLevelEcho(MainDialog& dialog, const EthernetAddress* echoServer,
                           std::function<void(const std::string&)> progress) {
  MainDialog::Busy busy(dialog);
  RunSummary summary(dialog);
  summary.progress = std::move(progress);
  // A null server adds the "Echo Test not run" line to the summary.
  summary.echoNotRun = echoServer == nullptr;
  board_commands::BdLevelEcho(dialog, &summary, echoServer);
  Finish(dialog, summary);
}
