/*
 * Runs the main window's Flash command, choosing a path by how many rows are selected. With fewer
 * than two, including none, it opens the flash viewer on whatever card the system has selected.
 * Otherwise it selects each row's card in turn, reads that card's flash file name from the
 * settings file and logs one line per selected board that has flash. When a recorder is set, each
 * board gets a Flash test entry. The power-down notice ends both paths, except when a file lookup
 * fails.
 */
#include "app/flash_command.h"

#include <cstdio>
#include <cstdlib>

#include "app/flash_viewer.h"
#include "app/main_dialog.h"
#include "app/run_recorder.h"
#include "cards/pci_card.h"
#include "pci/pci_system.h"
#include "production/preferences_file.h"

namespace {
constexpr const char* kApplicationTitle = "PCI Diagnostics";
}

FlashCommand::FlashCommand(MainDialog& dialog, std::string settingsFile)
    : dialog_(dialog), settingsFile_(std::move(settingsFile)) {}

bool FlashCommand::Run() {
  const PreferencesFile settings(settingsFile_.c_str(), kSection);
  PCI_System& system = dialog_.System();
  const std::vector<bool>& selected = dialog_.Selection();
  size_t count = 0;
  for (bool s : selected) count += s ? 1 : 0;

  RunRecorder* recorder = dialog_.recorder;
  const RecordedCommand recorded(recorder, MainDialog::CommandText(Command::Flash));
  if (count < 2) {
    if (recorder && system.card != nullptr) recorder->BoardStarted(system.selectedBus, system.selectedDevice);
    FlashViewer viewer(system);
    viewer.Open();
    if (runViewer) runViewer(viewer);
    if (recorder) {
      recorder->Test(kTestName, "", 0);
      recorder->BoardFinished();
    }
    messages.Show(kPowerDownNotice, kNoticeCaption);
    return true;
  }

  // Every row is visited, selected or not, so the last row's card stays current.
  const auto& rows = dialog_.Rows();
  for (size_t row = 0; row < rows.size(); ++row) {
    const int bus = std::atoi(rows[row][card_list::kBusColumn].c_str());
    const int device = std::atoi(rows[row][card_list::kSlotColumn].c_str());
    system.SelectDevice(bus, device);
    PCI_Card* card = system.card;
    // The row's card is selected before this check, so skipped rows still move the system's
    // current card.
    if (!selected[row] || card == nullptr || !card->HasFlash()) continue;
    const std::string key = std::string(card->Name()) + " Flash File";
    std::string file;
    if (recorder) recorder->BoardStarted(bus, device);
    // A missing key stops the whole command here: later boards are neither logged nor recorded,
    // and no power-down notice is shown.
    if (!settings.ReadString(key.c_str(), file, "")) {
      if (recorder) {
        recorder->Test(kTestName, "Could not determine " + key, 0);
        recorder->BoardFinished();
      }
      messages.Show("Could not determine " + key, kApplicationTitle);
      return false;
    }
    // snprintf cuts a long file name short instead of overflowing. For example, bus 0, device 3
    // gives "Programming Board 00 Device 03 with ...".
    char line[400];
    std::snprintf(line, sizeof line, "Programming Board %02d Device %02d with \"%s\"", bus, device, file.c_str());
    dialog_.Log().Append(line);
    if (recorder) {
      recorder->Test(kTestName, "", 0);
      recorder->BoardFinished();
    }
  }
  messages.Show(kPowerDownNotice, kNoticeCaption);
  return true;
}
