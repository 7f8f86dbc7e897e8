#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/eeprom_test_journal.h"
#include "cards/eeprom_write_guard.h"
#include "sim/machine.h"
#include "cards/pci_card.h"
#include "pci/card_detection.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"
#include "support/detection_scope.h"

namespace {

std::unique_ptr<PCI_System> BuiltinSystem() {
  auto system = std::make_unique<SimSystem>(sim::BuiltinBench());
  if (const char* failure = system->Open()) throw std::runtime_error(failure);
  return system;
}

// The built-in bench as a backend whose boards come up afresh in every run,
// as QEMU's tulips do.
class FreshBoardsSystem : public SimSystem {
 public:
  using SimSystem::SimSystem;
  bool BoardsKeepTheirEeproms() const override { return false; }
};

TEST(DefaultBusDialog, OkStoresTheChosenPositionAndOtherClosingKeepsUnknownCard) {
  DetectionScope scope(kDetectUnknown);
  DefaultBusDialog closed;
  EXPECT_EQ(closed.detection, 0);  // "Automatic" shown at opening
  EXPECT_FALSE(closed.allDevices);
  EXPECT_FALSE(closed.debugToFile);
  EXPECT_EQ(cardDetection, kDetectUnknown);  // closed without OK

  DefaultBusDialog confirmed;
  confirmed.detection = 2;  // "R83"
  confirmed.allDevices = true;
  confirmed.Ok();
  EXPECT_EQ(cardDetection, kDetectR83);
  EXPECT_STREQ(DefaultBusDialog::kDetectionChoices[static_cast<size_t>(confirmed.detection)], "R83");

  // Forced to R83, even the host bridge becomes an R83 card.
  DiagnosticsApp app("/nonexistent/results.txt");
  app.TakeStartupParameters(confirmed);
  ASSERT_EQ(app.Open(BuiltinSystem), nullptr);
  app.StartMainDialog();
  app.System().SelectDevice(0, 0);
  ASSERT_NE(app.System().card, nullptr);
  EXPECT_STREQ(app.System().card->Name(), "R83");
  EXPECT_EQ(app.Dialog().Rows().size(), 7u);  // "All PCI Devs" lists every function
}

TEST(DiagnosticsApp, AFailedOpenAnswersItsReasonAndKeepsWhatWasThrown) {
  DiagnosticsApp app("/nonexistent/results.txt");
  const std::string* failure = app.Open([]() -> std::unique_ptr<PCI_System> { throw std::runtime_error("no driver"); });
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(*failure, "no driver");
  EXPECT_STREQ(DiagnosticsApp::kOpenFailureCaption, "Orvane Diagnostics");
  EXPECT_THROW(std::rethrow_exception(app.Failure()), std::runtime_error);
}

TEST(DiagnosticsApp, DebugToFileAppendsStandardOutputToDumpDbgOnlyWhileTheMainDialogRuns) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvdiag-startup-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  std::ofstream(DiagnosticsApp::kDebugFile) << "earlier run\n";
  {
    DetectionScope scope(kDetectAutomatic);
    DiagnosticsApp app("/nonexistent/results.txt");
    app.debugToFile = true;
    ASSERT_EQ(app.Open(BuiltinSystem), nullptr);
    ASSERT_EQ(app.StartMainDialog(), nullptr);
    std::printf("while the dialog runs\n");
    std::fprintf(app.Console(), "%s", "");  // the console stays reachable
    app.EndMainRun();
    std::printf("after the dialog\n");
    std::fflush(stdout);
  }
  std::stringstream text;
  text << std::ifstream(DiagnosticsApp::kDebugFile).rdbuf();
  fs::current_path(before);
  fs::remove_all(dir);
  // Appended after what was there; nothing once the dialog has ended.
  EXPECT_EQ(text.str().rfind("earlier run\n", 0), 0u) << text.str();
  EXPECT_NE(text.str().find("while the dialog runs\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("after the dialog"), std::string::npos) << text.str();
}

TEST(DiagnosticsApp, GuardsEepromTestsForTheRunAndNamesTestsAnEarlierRunLeftUnfinished) {
  namespace fs = std::filesystem;
  const fs::path state = fs::temp_directory_path() / ("orvdiag-guard-" + std::to_string(::getpid()));
  fs::create_directories(state);
  // A process that no longer runs left a test on board 0:3 unfinished.
  EepromTestJournal(state.string()).Record({"built-in", 0, 3, "/backups/b.txt", "2026-12-12T10:00:00Z", 0x7ffffffe, ""});
  {
    DiagnosticsApp app("/nonexistent/results.txt");
    ASSERT_EQ(app.Open(BuiltinSystem), nullptr);
    const auto unfinished = app.GuardEepromTests({".", "built-in", state.string()}, nullptr);
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].slot, 3);
    EXPECT_NE(EepromWriteGuard::Current(), nullptr);  // every front end's tests are guarded from now on
    EXPECT_NE(UnfinishedTestNote(unfinished[0], "").find("eeprom restore --board 0:3 --from /backups/b.txt"),
              std::string::npos);
  }
  EXPECT_EQ(EepromWriteGuard::Current(), nullptr);  // no guard outlives its run
  fs::remove_all(state);
}

// A run cannot leave a board that comes up afresh each time without its
// image: no journal is kept, so no entry refuses the board's next test.
TEST(DiagnosticsApp, KeepsNoJournalForBoardsThatComeUpAfreshInEveryRun) {
  namespace fs = std::filesystem;
  const fs::path state = fs::temp_directory_path() / ("orvdiag-fresh-" + std::to_string(::getpid()));
  fs::create_directories(state);
  EepromTestJournal(state.string()).Record({"qemu", 0, 3, "/backups/b.txt", "2026-12-12T10:00:00Z", 0x7ffffffe, "r83"});
  {
    DiagnosticsApp app("/nonexistent/results.txt");
    ASSERT_EQ(app.Open([] {
      auto system = std::make_unique<FreshBoardsSystem>(sim::BuiltinBench());
      if (const char* failure = system->Open()) throw std::runtime_error(failure);
      return std::unique_ptr<PCI_System>(std::move(system));
    }),
              nullptr);
    EXPECT_TRUE(app.GuardEepromTests({".", "qemu", state.string()}, nullptr).empty());
    EXPECT_FALSE(app.Journal().Kept());
  }
  fs::remove_all(state);
}

TEST(EepromSafeguard, StampsItsBackupWithRealTimeNotTheBenchClock) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("orvdiag-stamp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto system = std::make_unique<SimSystem>(sim::BuiltinBench());
  ASSERT_EQ(system->Open(), nullptr);
  system->machine().skip(uint64_t{10} * 366 * 24 * 3600 * 1000000);  // a bench that skipped ten years of sleeps
  system->SelectDevice(0, 3);
  uint16_t image[64];
  for (int w = 0; w < 64; ++w) image[w] = system->card->ReadEeprom(w);

  EepromSafeguard guard({dir.string(), "built-in", ""});
  ASSERT_EQ(guard.Begin(*system->card, image), nullptr);
  std::string name;
  for (const auto& entry : fs::directory_iterator(dir)) name = entry.path().filename().string();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // eeprom-backup-<12 hex digits>-<YYYY>...
  EXPECT_EQ(name.substr(27, 4), std::to_string(utc.tm_year + 1900)) << name;
  guard.End(*system->card);
  fs::remove_all(dir);
}

}  // namespace
