// Wall time of the same work through the hardware backend (run inside a
// machine with the orvanedrive module at hand, such as the test guest) or
// through --bench qemu: opening and scanning, all 64 EEPROM words through
// CSR9, and "BD Level" on the first 21143, driven as an R83. A plain program,
// not a Google Benchmark one, so that it links statically for the guest.
//
//   backend_timing hw|qemu
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "app/results_log.h"
#include "cards/pci_card.h"
#include "pci/card_detection.h"
#include "platform/linux/orvanedrive_interface.h"
#include "platform/qemu/qemu_system.h"

namespace {

double Milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The mean of `runs` runs, in milliseconds.
double Mean(int runs, const std::function<void()>& work) {
  double total = 0;
  for (int i = 0; i < runs; ++i) total += Milliseconds(work);
  return total / runs;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hw = argc == 2 && std::strcmp(argv[1], "hw") == 0;
  if (argc != 2 || (!hw && std::strcmp(argv[1], "qemu") != 0)) {
    std::fprintf(stderr, "usage: backend_timing hw|qemu\n");
    return 2;
  }
  cardDetection = kDetectR83;
  std::unique_ptr<PCI_System> system;
  const char* failure = nullptr;
  try {
    const double open = Milliseconds([&] {
      if (hw) {
        auto real = std::make_unique<orvane_linux::OrvaneDriveInterface>();
        failure = real->Open();
        system = std::move(real);
      } else {
        auto qemu = std::make_unique<QemuSystem>(DefaultQemuMachine());
        failure = qemu->Open();
        system = std::move(qemu);
      }
    });
    if (failure) {
      std::fprintf(stderr, "backend_timing: %s\n", failure);
      return 3;
    }
    std::printf("%s: opened and scanned in %.1f ms\n", argv[1], open);

    ResultsLog log("/nonexistent/results.txt");
    MainDialog dialog(*system, log);
    dialog.Initialise();
    // --detect r83 lists every function as an R83: time the 21143's row.
    int row = -1;
    for (size_t i = 0; i < dialog.Rows().size() && row < 0; ++i) {
      const int bus = std::atoi(dialog.Rows()[i][card_list::kBusColumn].c_str());
      const int slot = std::atoi(dialog.Rows()[i][card_list::kSlotColumn].c_str());
      if (system->ReadConfig32(bus, slot, 0x00, 0) == 0x00191011) row = static_cast<int>(i);
    }
    dialog.Click({row});
    if (row < 0 || system->card == nullptr) {
      std::fprintf(stderr, "backend_timing: no card to time\n");
      return 1;
    }
    unsigned sum = 0;
    const double eeprom = Mean(5, [&] {
      for (int word = 0; word < 64; ++word) sum += system->card->ReadEeprom(word);
    });
    std::printf("%s: all 64 EEPROM words in %.2f ms (mean of 5, sum %u)\n", argv[1], eeprom, sum);
    const double bdLevel = Mean(3, [&] { board_commands::BdLevel(dialog); });
    std::printf("%s: BD Level in %.1f ms (mean of 3)\n", argv[1], bdLevel);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "backend_timing: %s\n", error.what());
    return 3;
  }
  return 0;
}
