#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/card_list.h"
#include "app/results_log.h"

class PCI_System;

// The commands whose enabling follows the card-list selection.
enum class Command {
  Flash,
  Reset,
  BdLevel,
  EchoServer,
  BdLevelEcho,
  DumpPciInfo,
  TestSelected,
  EEProm,
  Registers,
  CurrentCardSettings,
  StartEchoServer,
  SendReceive,
};

// One entry of the single-board test list.
struct TestListEntry {
  std::string name;
  bool extra = false;  // false: a board test
  bool selected = false;
};

// The main window's behaviour without any widgets: the card list built from the
// scan, the detection summary in the results log, the selection rules, the
// test list and the row walk the board commands use.
class RunRecorder;

class MainDialog {
 public:
  static constexpr const char* kCaption = "Orvane Ethernet Diagnostics";
  // Group frames of the window.
  static constexpr const char* kCardsGroup = "Detected PCI Cards";
  static constexpr const char* kMultipleGroup = "Multiple BD Diags";
  static constexpr const char* kProgramGroup = "Program";
  static constexpr const char* kSingleGroup = "Single BD Diags";
  static constexpr const char* kResultsGroup = "Results";
  // Controls that are always enabled.
  static constexpr const char* kClearResults = "Clear Results";
  static constexpr const char* kResultsToFile = "Results To File";
  static constexpr const char* kAbout = "About";
  static constexpr const char* kExit = "Exit";

  // The caption of a command's button.
  static const char* CommandText(Command command);
  static constexpr Command kCommands[] = {
      Command::Flash,        Command::Reset,       Command::BdLevel,      Command::EchoServer,
      Command::BdLevelEcho,  Command::DumpPciInfo, Command::TestSelected, Command::EEProm,
      Command::Registers,    Command::CurrentCardSettings, Command::StartEchoServer, Command::SendReceive,
  };

  MainDialog(PCI_System& system, ResultsLog& log);

  // Lists every scanned function when set, else only the adapters.
  bool showAll = false;
  // Passes of "Test Selected" (1 to 100; its field is never enabled).
  unsigned passCount = 1;
  // Hears every command that tests or programs boards, for the line's
  // records (null: nothing is recorded).
  RunRecorder* recorder = nullptr;

  // Fills the card list and writes the detection summary; selects every row.
  void Initialise();

  const std::vector<card_list::Row>& Rows() const { return rows_; }
  const std::vector<bool>& Selection() const { return selected_; }

  // A click in the card list: the given rows become the selection and the
  // selection logic runs. Out-of-range rows are ignored. Refused (false,
  // nothing changes) while a command runs.
  bool Click(const std::vector<int>& rows);
  // A double-click in the card list, as "Current Card Settings": the first
  // selected row is made current; true when the Card Settings dialog is to
  // open (a row was selected and no command runs).
  bool DoubleClick();

  bool IsEnabled(Command command) const;

  // ---- Busy state ----
  // While a command runs, clicks in the card list and the other commands are
  // refused: a click would make another function current and free the card
  // the running command is still using. Scopes nest; a front end that runs
  // the command elsewhere opens one before it starts it.
  class Busy {
   public:
    explicit Busy(MainDialog& dialog);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    MainDialog& dialog_;
  };
  bool IsBusy() const { return busy_ > 0; }
  // Asks the running command to end at its next test or board (an echo test
  // at its next step); it logs that it was stopped.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  // Makes the first selected row current (its card becomes `card`) and leaves
  // it selected alone; false with no row selected, or when the backend
  // refuses to touch the board (a line in the results says why).
  bool MakeCurrent();

  // Visits the selected rows in index order with their card current; after a
  // stop request the remaining rows are left alone. A board the backend
  // refuses to touch is not visited: a line in the results says why.
  void WalkSelectedRows(const std::function<void(int bus, int device)>& visit);

  // True, with a line in the results saying why, when the backend refuses to
  // touch the current card's function (on a real PC: not a 21143, or a
  // kernel driver owns it): its dialogs are not opened.
  bool CurrentCardRefused();

  std::vector<TestListEntry>& TestList() { return testList_; }
  // A double-click in the test list: that entry alone is selected (an entry
  // outside the list selects none).
  void SelectOnlyTest(int entry);

  PCI_System& System() { return system_; }
  ResultsLog& Log() { return log_; }

 private:
  void RunSelectionLogic();
  void FillTestList();
  void RowNumbers(int row, int* bus, int* device) const;
  // The backend's refusal of bus:device, told in the results; false when none.
  bool Refused(int bus, int device);

  PCI_System& system_;
  ResultsLog& log_;
  std::vector<card_list::Row> rows_;
  std::vector<bool> selected_;
  std::vector<TestListEntry> testList_;
  enum class Enabling { None, One, Several } enabling_ = Enabling::None;
  std::atomic<int> busy_ = 0;
  std::atomic<bool> stopRequested_ = false;
};
