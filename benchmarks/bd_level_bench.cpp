// Wall time of "BD Level" on the built-in simulated bench: one good board, and
// every board of the bench (sleeps are skipped on the simulated clock); and the
// whole bench with its EEPROMs kept in files, as the program keeps them, where
// every write cycle of the EEPROM test is written through and synced ($TMPDIR,
// else /tmp, decides the file system).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "app/results_log.h"
#include "pci/card_detection.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"

namespace {

void RunBdLevel(benchmark::State& state, bool oneBoard, const std::string& eepromDirectory = {}) {
  cardDetection = kDetectAutomatic;
  for (auto _ : state) {
    SimSystem system(sim::BuiltinBench({eepromDirectory}));
    if (system.Open() != nullptr) {
      state.SkipWithError("the built-in bench does not open");
      return;
    }
    ResultsLog log("/nonexistent/results.txt");
    MainDialog dialog(system, log);
    dialog.Initialise();
    if (oneBoard) dialog.Click({0});
    board_commands::BdLevel(dialog);
    benchmark::DoNotOptimize(log.Lines().size());
  }
}

void BM_BdLevelOneBoard(benchmark::State& state) { RunBdLevel(state, true); }
void BM_BdLevelWholeBench(benchmark::State& state) { RunBdLevel(state, false); }

void BM_BdLevelWholeBenchKeptEeproms(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orv-bd-level-bench-eeproms";
  std::filesystem::create_directories(dir);
  RunBdLevel(state, false, dir.string());
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_BdLevelOneBoard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BdLevelWholeBench)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BdLevelWholeBenchKeptEeproms)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
