// Wall time of the QEMU backend: starting QEMU until the firmware has set the
// tulip up and the scan is done, one qtest round trip (a CSR read), all 64
// EEPROM words through CSR9, and "BD Level" on the QEMU card driven as an R83.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "app/results_log.h"
#include "cards/pci_card.h"
#include "pci/card_detection.h"
#include "platform/qemu/qemu_system.h"

namespace {

std::unique_ptr<QemuSystem> StartQemu(benchmark::State& state) {
  auto system = std::make_unique<QemuSystem>(DefaultQemuMachine());
  try {
    if (const char* scan = system->Open()) state.SkipWithError(scan);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
  return system;
}

void BM_QemuStart(benchmark::State& state) {
  for (auto _ : state) {
    auto system = StartQemu(state);
    if (!system) return;
    benchmark::DoNotOptimize(system->deviceCount);
    state.PauseTiming();
    system.reset();  // stopping QEMU is not part of the start
    state.ResumeTiming();
  }
}

void BM_QemuCsrRead(benchmark::State& state) {
  cardDetection = kDetectR83;
  auto system = StartQemu(state);
  if (!system) return;
  system->SelectDevice(0, 2);
  for (auto _ : state) benchmark::DoNotOptimize(system->ReadMem32(0x28));
}

void BM_QemuEepromAllWords(benchmark::State& state) {
  cardDetection = kDetectR83;
  auto system = StartQemu(state);
  if (!system) return;
  system->SelectDevice(0, 2);
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int word = 0; word < 64; ++word) sum += system->card->ReadEeprom(word);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_QemuBdLevel(benchmark::State& state) {
  cardDetection = kDetectR83;
  auto system = StartQemu(state);
  if (!system) return;
  for (auto _ : state) {
    ResultsLog log("/nonexistent/results.txt");
    MainDialog dialog(*system, log);
    dialog.Initialise();
    dialog.Click({0});
    board_commands::BdLevel(dialog);
    benchmark::DoNotOptimize(log.Lines().size());
  }
}

BENCHMARK(BM_QemuStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_QemuCsrRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QemuEepromAllWords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_QemuBdLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
