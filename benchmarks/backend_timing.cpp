// Wall time of the same work through the hardware backend (run inside a
// machine with the orvanedrive module at hand, such as the test guest) or
// through --bench vfio (the kernel's vfio-pci, with a 21143 bound to it) or
// through --bench qemu: opening and scanning, one register access (a CSR read
// through the mapped window, a configuration read through ports 0xCF8/0xCFC),
// all 64 EEPROM words through CSR9, and "BD Level" on the first 21143, driven
// as an R83. The access figures are the cost of the path itself; the longer
// ones also hold the waits the work asks for, which both backends spend in
// real time (the sleep line shows what a short wait costs on each), and the
// program's own computing (the CRC-32 line).
// A plain program, not a Google Benchmark one, so that it links statically
// for the guest.
//
//   backend_timing hw|vfio|qemu
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/board_commands.h"
#include "app/main_dialog.h"
#include "app/results_log.h"
#include "cards/pci_card.h"
#include "hw/srom_crc.h"
#include "pci/card_detection.h"
#include "platform/linux/orvanedrive_interface.h"
#include "platform/qemu/qemu_system.h"
#include "platform/vfio/vfio_system.h"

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
  const bool vfio = argc == 2 && std::strcmp(argv[1], "vfio") == 0;
  if (argc != 2 || (!hw && !vfio && std::strcmp(argv[1], "qemu") != 0)) {
    std::fprintf(stderr, "usage: backend_timing hw|vfio|qemu\n");
    return 2;
  }
  cardDetection = kDetectR83;
  std::unique_ptr<PCI_System> system;
  const char* failure = nullptr;
  try {
    const double open = Milliseconds([&] {
      if (vfio) {
        auto real = std::make_unique<VfioSystem>();
        failure = real->Open();
        system = std::move(real);
      } else if (hw) {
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
    const std::vector<uint8_t> block(1 << 20, 0x5a);
    uint32_t crc = 0;
    const double compute = Mean(5, [&] { crc ^= crc32_register(block.data(), static_cast<int>(block.size())); });
    std::printf("%s: CRC-32 of 1 MiB (the program's own computing) in %.2f ms (mean of 5, %08x)\n", argv[1], compute,
                crc);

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
    // The fastest of five batches: a batch that the host's scheduler
    // interrupted says nothing about the path.
    constexpr int kAccesses = 2000;
    const auto bestBatch = [&](const std::function<void()>& access) {
      double best = 1e300;
      for (int batch = 0; batch < 5; ++batch)
        best = std::min(best, Milliseconds([&] {
                          for (int i = 0; i < kAccesses; ++i) access();
                        }));
      return best * 1000.0 / kAccesses;
    };
    const int bus = std::atoi(dialog.Rows()[static_cast<size_t>(row)][card_list::kBusColumn].c_str());
    const int slot = std::atoi(dialog.Rows()[static_cast<size_t>(row)][card_list::kSlotColumn].c_str());
    if (auto* real = dynamic_cast<VfioSystem*>(system.get()))
      std::printf("vfio: CSRs through %s\n", real->SelectedMemoryMapped() ? "the mapped memory BAR" : "pread/pwrite");
    const double csr = bestBatch([&] { sum += system->ReadMem32(0x28); });  // CSR5
    const double config = bestBatch([&] { sum += system->ReadConfig32(bus, slot, 0x00, 0); });
    std::printf("%s: one CSR read in %.2f us, one configuration read in %.2f us (fastest of 5 batches of %d)\n",
                argv[1], csr, config, kAccesses);
    const double sleep = Mean(50, [&] { system->SleepMilliseconds(1); });
    const double delay = Mean(50, [&] { system->DelayMicroseconds(100); });
    std::printf("%s: a 1 ms sleep takes %.2f ms, a 100 us delay %.3f ms (means of 50)\n", argv[1], sleep, delay);
    sum = 0;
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
