/*
 * Runs the main window's board commands over the selected card-list rows. Each outcome is written
 * as a line in the dialog's results log, and a BoardRunObserver hears of every board and test.
 * BdLevel and TestSelected report to both the given observer and the dialog's recorder through
 * BothObservers. Every test goes through RunWithProgress, which shows a passing "Testing" line,
 * times the test on the system's monotonic clock and writes a diagnostics line. The echo test
 * gathers its figures in EchoFigureCounter, keeps the first reported reason with FirstResult, and
 * asks about an operator stop through a thread-local pointer to the dialog.
 */
#include "app/board_commands.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include "app/echo_figures.h"
#include "app/main_dialog.h"
#include "app/run_recorder.h"
#include "cards/pci_card.h"
#include "net/echo_reporter.h"
#include "pci/board_name.h"
#include "pci/diagnostics.h"
#include "pci/pci_system.h"

namespace board_commands {
namespace {

// Lines of "Test Selected" and "Dump PCI Info" are held to 255 characters, as
// the original buffers were; a longer test message is cut there.
constexpr size_t kLineLimit = 255;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1024-byte buffer, where vsnprintf cuts any longer output. Limited may then cut it
// further to kLineLimit.
std::string Format(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A 300-character line keeps its first 255 characters. Shorter lines pass unchanged.
std::string Limited(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return line;
}

const std::string& Sep() { return ResultsLog::Separator(); }

// Runs one test with its "Testing" line shown while it runs.
const char* RunWithProgress(MainDialog& dialog, BoardRunObserver* observer, const char* name,
                            const std::function<const char*()>& run) {
  ResultsLog& log = dialog.Log();
  // This line is appended before the test and taken off with RemoveTop once the test returns, so
  // it shows only while the test runs.
  log.Append(Format("Testing %s ...", name));
  const uint64_t start = dialog.System().MonotonicMicroseconds();
  const char* result = run();
  // The elapsed time covers only run(), not the log updates around it.
  const uint64_t elapsed = dialog.System().MonotonicMicroseconds() - start;
  // The board is named from the system's selected bus and device, not from the row being walked. A
  // null result is written as "passed".
  diagnostics::Line("test %s \"%s\": %s (%llu us)",
                    BoardName(dialog.System().selectedBus, dialog.System().selectedDevice).c_str(), name,
                    result ? result : "passed", static_cast<unsigned long long>(elapsed));
  log.RemoveTop();
  if (observer) observer->TestFinished(name, result, elapsed);
  return result;
}

// Keeps the first result the echo client reports: the reason a run failed
// ("No Echo Server on port 0"), ahead of the closing "Failed Echo Test".
class FirstResult : public EchoReporter {
 public:
  void Message(const char*) override {}
  void Result(const char* text) override {
    // Only the first non-null result is kept. Later ones, such as the closing "Failed Echo Test",
    // are ignored.
    if (first_.empty() && text != nullptr) first_ = text;
  }
  void Status(const char*) override {}
  void Progress(const char*, int) override {}
  const std::string& Text() const { return first_; }

 private:
  std::string first_;
};

// This is the number of frames the echo test sends, and also the total in every TestProgress
// report for it.
constexpr int kEchoPacketCount = 8000;
constexpr const char* kEchoTestName = "Echo Test";

// Passes the echo client's count of frames echoed on to the run's observer.
class EchoProgress : public EchoReporter {
 public:
  explicit EchoProgress(BoardRunObserver* observer) : observer_(observer) {}
  void Message(const char*) override {}
  void Result(const char*) override {}
  void Status(const char*) override {}
  void Progress(const char*, int count) override {
    // Each count goes out as `done` of kEchoPacketCount under the name "Echo Test".
    if (observer_) observer_->TestProgress(kEchoTestName, count, kEchoPacketCount);
  }

 private:
  BoardRunObserver* observer_;
};
constexpr const char* kStoppedLine = "Stopped by the operator";

// The command's own observer and the dialog's recorder, both told everything.
class BothObservers : public BoardRunObserver {
 public:
  BothObservers(BoardRunObserver* first, BoardRunObserver* second) : first_(first), second_(second) {}
  // The one to report to: null when neither is there.
  BoardRunObserver* Get() {
    // When one pointer is missing, the other is answered (null when both are missing). The
    // forwarding methods below are therefore reached only when both pointers are set.
    if (first_ == nullptr || second_ == nullptr) return first_ != nullptr ? first_ : second_;
    // Both pointers are present, so this object passes every call to first and then to second.
    return this;
  }
  void BoardStarted(int bus, int device) override {
    first_->BoardStarted(bus, device);
    second_->BoardStarted(bus, device);
  }
  void TestFinished(const std::string& name, const char* result, uint64_t microseconds) override {
    first_->TestFinished(name, result, microseconds);
    second_->TestFinished(name, result, microseconds);
  }
  void ResetFinished(const char* result) override {
    first_->ResetFinished(result);
    second_->ResetFinished(result);
  }
  void TestProgress(const std::string& name, int done, int total) override {
    first_->TestProgress(name, done, total);
    second_->TestProgress(name, done, total);
  }
  void EchoFigures(int64_t sent, int64_t received, int64_t errors, double mbits) override {
    first_->EchoFigures(sent, received, errors, mbits);
    second_->EchoFigures(sent, received, errors, mbits);
  }
  void BoardFinished() override {
    first_->BoardFinished();
    second_->BoardFinished();
  }

 private:
  BoardRunObserver* first_;
  BoardRunObserver* second_;
};

// The echo test asks a plain function whether to stop: it answers for the
// dialog whose command runs on this thread.
thread_local const MainDialog* stopSource = nullptr;
// The echo client takes a plain function, which cannot capture the dialog, so the thread-local
// pointer carries it. A null pointer means no stop.
bool StopAsked() { return stopSource != nullptr && stopSource->StopRequested(); }

}  // namespace

void Reset(MainDialog& dialog, BoardRunObserver* observer) {
  MainDialog::Busy busy(dialog);
  ResultsLog& log = dialog.Log();
  log.Append(Sep());
  dialog.WalkSelectedRows([&](int bus, int device) {
    if (observer) observer->BoardStarted(bus, device);
    PCI_Card* card = dialog.System().card;
    // With no card for the row, the result stays null and the row is logged as "Reset Complete".
    const char* result = card ? card->Reset() : nullptr;
    if (observer) observer->ResetFinished(result);
    if (result == nullptr)
      log.Append(Format("Bus=%02d Dev=%02d Reset Complete", bus, device));
    else
      log.Append(Format("Bus=%02d Dev=%02d Failed %s", bus, device, result));
  });
  log.Append(Sep());
}

void BdLevel(MainDialog& dialog, BoardRunObserver* given, const EthernetAddress* echoServer) {
  MainDialog::Busy busy(dialog);
  const RecordedCommand recorded(dialog.recorder, MainDialog::CommandText(Command::BdLevel));
  // Joins the caller's observer and the dialog's recorder. Get then picks whichever is present, or
  // this fan-out when both are.
  BothObservers both(given, dialog.recorder);
  BoardRunObserver* observer = both.Get();
  ResultsLog& log = dialog.Log();
  log.Append(Sep());
  dialog.WalkSelectedRows([&](int bus, int device) {
    if (observer) observer->BoardStarted(bus, device);
    PCI_Card* card = dialog.System().card;
    // The reset before the tests has its result ignored, unlike in Reset.
    if (card) card->Reset();
    log.Append(Format("Testing Board %02d Device %02d", bus, device));
    if (card) {
      if (TestNameList names = card->BoardTestNames()) {
        // The name list ends at a null entry. A stop request ends the loop before the next test,
        // never during one.
        for (int i = 0; names[i] != nullptr && !dialog.StopRequested(); ++i) {
          const char* result = RunWithProgress(dialog, observer, names[i], [&] { return card->RunBoardTest(i); });
          if (result == nullptr)
            log.Append(Format("Passed %s", names[i]));
          else
            log.Append(Format("FAILED %s: %s", names[i], result));
        }
      }
      // Skipped when there is no echo server address, or when a stop came during the board tests.
      if (echoServer != nullptr && !dialog.StopRequested()) {
        FirstResult reasons;
        EchoProgress progress(observer);
        // EchoFigureCounter passes messages, results and status on to one of these reporters and
        // progress to the other, while counting frames.
        EchoFigureCounter figures(&reasons, &progress);
        std::string reason;
        const char* result = RunWithProgress(dialog, observer, kEchoTestName, [&]() -> const char* {
          // Set only around the call so StopAsked answers for this dialog. It is cleared
          // afterwards so a later command on this thread does not inherit it.
          stopSource = &dialog;
          const uint64_t start = dialog.System().MonotonicMicroseconds();
          const char* answer = card->RunEchoTestUntil(&figures, &figures, kEchoPacketCount, *echoServer, StopAsked);
          stopSource = nullptr;
          // The figures are reported before RunWithProgress sends TestFinished. Mbits gets
          // seconds: for example, 2,500,000 us becomes 2.5.
          if (observer)
            observer->EchoFigures(figures.Sent(), figures.Received(), figures.Errors(),
                                  figures.Mbits((dialog.System().MonotonicMicroseconds() - start) / 1e6));
          if (answer == nullptr) return nullptr;
          // The first reason the client reported is preferred over its final answer. `reason`
          // lives outside the lambda, so the returned pointer stays valid while the result is
          // logged.
          reason = reasons.Text().empty() ? answer : reasons.Text();
          return reason.c_str();
        });
        if (result == nullptr)
          log.Append(Format("Passed %s", kEchoTestName));
        else
          log.Append(Format("FAILED %s: %s", kEchoTestName, result));
      }
      // The board is reset once more after its tests, pass or fail.
      card->Reset();
    }
    if (observer) observer->BoardFinished();
    // The stopped line closes the block of the board during which the stop was noticed.
    if (dialog.StopRequested()) log.Append(kStoppedLine);
    log.Append("");
  });
  log.Append(Sep());
}

void EchoServer(MainDialog& dialog) {
  MainDialog::Busy busy(dialog);
  ResultsLog& log = dialog.Log();
  log.Append(Sep());
  // Only a heading line is logged for each selected board.
  dialog.WalkSelectedRows([&](int bus, int device) { log.Append(Format("Testing Board %02d Device %02d", bus, device)); });
  log.Append(Sep());
}

void BdLevelEcho(MainDialog& dialog, BoardRunObserver* observer, const EthernetAddress* echoServer) {
  MainDialog::Busy busy(dialog);
  const RecordedCommand recorded(dialog.recorder, MainDialog::CommandText(Command::BdLevelEcho));
  // BdLevel creates its own RecordedCommand while this one is still alive.
  BdLevel(dialog, observer, echoServer);
  EchoServer(dialog);
}

int TestSelected(MainDialog& dialog, BoardRunObserver* given) {
  MainDialog::Busy busy(dialog);
  const RecordedCommand recorded(dialog.recorder, MainDialog::CommandText(Command::TestSelected));
  BothObservers both(given, dialog.recorder);
  BoardRunObserver* observer = both.Get();
  ResultsLog& log = dialog.Log();
  PCI_System& system = dialog.System();
  // The same header opens and closes the block. Both copies are cut to 255 characters.
  const std::string header = Limited(Format("%s Bus=%d Dev=%d", Sep().c_str(), system.selectedBus, system.selectedDevice));
  log.Append(header);
  int errors = 0;
  PCI_Card* card = system.card;
  if (observer) observer->BoardStarted(system.selectedBus, system.selectedDevice);
  // Passes count from 1 to passCount. With passCount 0 no test runs, but the totals are still
  // logged.
  for (unsigned pass = 1; pass <= dialog.passCount && !dialog.StopRequested(); ++pass) {
    const std::vector<TestListEntry>& entries = dialog.TestList();
    // Without a card no entry runs, but each pass still logs its closing line.
    for (size_t position = 0; card != nullptr && position < entries.size() && !dialog.StopRequested(); ++position) {
      if (!entries[position].selected) continue;
      // The entry's list position is the test index. Board tests come first and extra tests follow
      // them.
      const int i = static_cast<int>(position);
      const char* name = nullptr;
      std::function<const char*()> run;
      if (!entries[position].extra) {
        TestNameList names = card->BoardTestNames();
        // An entry at or past the card's board-test count is skipped.
        if (names == nullptr || i >= card->BoardTestCount()) continue;
        name = names[i];
        run = [card, i] { return card->RunBoardTest(i); };
      } else {
        // Extra tests follow the board tests in the list, so with 5 board tests, position 7 runs
        // extra test 2.
        const int k = i - card->BoardTestCount();
        TestNameList names = card->ExtraTestNames();
        if (names == nullptr || k < 0 || k >= card->ExtraTestCount()) continue;
        name = names[k];
        run = [card, k] { return card->RunExtraTest(k); };
      }
      const char* result = RunWithProgress(dialog, observer, name, run);
      if (result != nullptr) {
        log.Append(Limited(Format("%s Failed %s", name, result)));
        // Errors are counted across all passes, one per failed test run.
        ++errors;
      } else {
        log.Append(Limited(Format("%s Passed ", name)));
      }
    }
    // Each pass ends with a rule line carrying its pass number.
    log.Append(Format("|------------------------------| %u", pass));
  }
  if (observer) observer->BoardFinished();
  if (dialog.StopRequested()) log.Append(kStoppedLine);
  log.Append(Format("Total Errors=%d", errors));
  log.Append(header);
  return errors;
}

int TestListDoubleClick(MainDialog& dialog, int entry) {
  // TestSelected then takes its own Busy and recording.
  dialog.SelectOnlyTest(entry);
  return TestSelected(dialog);
}

void DumpPciInfo(MainDialog& dialog, BoardRunObserver* observer) {
  MainDialog::Busy busy(dialog);
  ResultsLog& log = dialog.Log();
  dialog.WalkSelectedRows([&](int bus, int device) {
    if (observer) observer->BoardStarted(bus, device);
    PCI_Card* card = dialog.System().card;
    log.Append(Limited(Format("%s Bus=%d Dev=%d", Sep().c_str(), bus, device)));
    if (card != nullptr) {
      const RegisterSet* sets = card->RegisterSets();
      // The register sets end at an entry whose name is null.
      for (int s = 0; sets != nullptr && sets[s].name != nullptr; ++s) {
        for (int k = 0; k < sets[s].count; ++k) {
          // Offsets step by the set's stride. With stride 4, register 3 is read at 0x0c.
          const uint32_t offset = static_cast<uint32_t>(k * sets[s].stride);
          const uint32_t value = card->ReadRegister(s, offset);
          // Register names are optional per set. A missing one prints as "(null)".
          const char* name = sets[s].names ? sets[s].names[k] : nullptr;
          log.Append(Limited(Format("%s Bus %02d Slot %02d :: %s :: %s @ 0x%02x = 0x%08x", card->Name(), bus, device,
                                    sets[s].name, name ? name : "(null)", offset, value)));
        }
      }
    }
    log.Append(Limited(Format("%s Bus=%d Dev=%d ", Sep().c_str(), bus, device)));
  });
}

}  // namespace board_commands
