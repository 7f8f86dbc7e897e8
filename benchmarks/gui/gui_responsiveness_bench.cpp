// The window program's figures on the offscreen platform: start to a filled
// card list, the longest stall of the event loop while "BD Level" runs over
// the whole built-in bench and while an echo test runs, and the frames per
// second of Send/Receive "Continuous" between two simulated boards joined
// over UDP.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/diagnostics_app.h"
#include "app/send_recv_dialog.h"
#include "cards/pci_card.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/send_recv_window.h"
#include "pci/card_detection.h"
#include "pci/pci_system.h"
#include "platform/backend_choice.h"

namespace {

// Opens the backend that `bench` names, starts the main dialog and shows its window; when either
// step fails, `window` stays null.
struct Program {
  DiagnosticsApp app{"/nonexistent/results.txt"};
  std::unique_ptr<gui::MainWindow> window;

  explicit Program(const std::string& bench = "") {
    cardDetection = kDetectAutomatic;
    // Open runs before StartMainDialog, and each returns null on success, so the window is built
    // only once both have worked.
    if (app.Open([&] { return OpenBackend(bench); }) != nullptr || app.StartMainDialog() != nullptr) return;
    window = std::make_unique<gui::MainWindow>(app.Dialog());
    window->show();
    // Lets the newly shown window handle its pending events before the caller starts measuring.
    QApplication::processEvents();
  }
};

// Runs the event loop until `done`, measuring the longest gap between two
// turns of a 1 ms timer: how long the window could not react.
template <typename Done>
double LongestStallMs(Done done) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QTimer tick;
  // A precise timer keeps the 1 ms interval from being coarsened, so each gap reflects the loop
  // and not timer slack.
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Ticks at 1, 2 and 40 ms give gaps of 1 and 38 ms, so `longest` becomes 38 ms.
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(1);
  while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  // Converts nanoseconds to milliseconds, for example 38,000,000 ns to 38.0 ms.
  return static_cast<double>(longest) / 1e6;
}

void BM_StartToFilledCardList(benchmark::State& state) {
  for (auto _ : state) {
    Program program;
    // The default bench is expected to fill three rows in the card list.
    if (!program.window || program.window->cards->rowCount() != 3) state.SkipWithError("the card list is not filled");
  }
}

void BM_StallDuringBdLevelWholeBench(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    Program program;
    // Run only starts the command; the stall is measured until IsRunning reports it finished, and
    // the worst iteration is kept.
    program.window->Run(Command::BdLevel);
    worst = std::max(worst, LongestStallMs([&] { return !program.window->IsRunning(); }));
  }
  state.counters["longest_stall_ms"] = worst;
}

void BM_StallDuringEchoTest(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    Program program;
    // Selects the first row so the echo test runs on that one board.
    program.app.Dialog().Click({0});
    program.window->echoServerAddress->setText("02:00:00:00:00:ee");  // the bench's echo station
    program.window->Run(Command::BdLevelEcho);
    worst = std::max(worst, LongestStallMs([&] { return !program.window->IsRunning(); }));
    const auto& lines = program.app.Log().Lines();
    // An iteration whose log lacks the pass line is reported as an error instead of a figure.
    if (std::find(lines.begin(), lines.end(), "Passed Echo Test") == lines.end())
      state.SkipWithError("the echo test did not pass");
  }
  state.counters["longest_stall_ms"] = worst;
}

void BM_SendReceiveContinuous(benchmark::State& state) {
  const std::string benches = std::string(ORV_SOURCE_DIR) + "/bench/";
  for (auto _ : state) {
    std::unique_ptr<PCI_System> a = OpenBackend(benches + "echo-a.toml");
    std::unique_ptr<PCI_System> b = OpenBackend(benches + "echo-b.toml");
    // Both backends select bus 0, slot 3 before their cards are used.
    a->SelectDevice(0, 3);
    b->SelectDevice(0, 3);
    SendRecvDialog sender(*a->card);
    SendRecvDialog receiver(*b->card);
    if (!sender.Open() || !receiver.Open()) {
      state.SkipWithError("the packet engines do not open");
      return;
    }
    gui::SendRecvWindow window(sender);
    window.show();
    QTimer farPoll;
    QObject::connect(&farPoll, &QTimer::timeout, [&] {
      receiver.Poll(2000);
      receiver.ClearList();
    });
    // An interval of 0 fires on every turn of the event loop, draining the receiver and clearing
    // its list so it does not grow over the run.
    farPoll.start(0);
    window.destination->setText("02:00:00:00:00:0b");
    window.continuous->click();
    QElapsedTimer clock;
    clock.start();
    // Sends continuously for three seconds while recording the longest stall over that time.
    const double stall = LongestStallMs([&] { return clock.elapsed() >= 3000; });
    window.stop->click();
    // Rates use the elapsed time after stop; 30,000 frames over 3.0 s give 10,000 per second.
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    state.counters["sent_frames_per_s"] = static_cast<double>(sender.framesSent) / seconds;
    state.counters["received_frames_per_s"] = static_cast<double>(receiver.framesReceived) / seconds;
    state.counters["longest_stall_ms"] = stall;
    window.done->click();
  }
}

BENCHMARK(BM_StartToFilledCardList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StallDuringBdLevelWholeBench)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StallDuringEchoTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SendReceiveContinuous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // An overwrite flag of 0 keeps any QT_QPA_PLATFORM already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The application object must exist before any benchmark creates a widget.
  QApplication application(argc, argv);
  gui::MessageRecorder::active = true;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
