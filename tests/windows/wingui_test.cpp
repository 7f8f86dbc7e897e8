// The Win32 window program's frame under Wine: its dialogs are driven through
// messages to their controls by ID, and what the application layer received
// and what the controls show are compared.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/main_dialog.h"
#include "app/send_recv_dialog.h"
#include "dialog_driver.h"
#include "pci/card_detection.h"
#include "pci/diagnostics.h"
#include "pci/pci_system.h"
#include "platform/backend_choice.h"
#include "wingui/about_dialog.h"
#include "wingui/main_window.h"
#include "wingui/message_box.h"
#include "wingui/message_pump.h"
#include "wingui/resource_ids.h"
#include "wingui/startup_dialog.h"
#include "wingui/window_program.h"
#include "wingui/text.h"

using namespace dialog_driver;

namespace {

constexpr DWORD kRunBound = 120000;  // ms a board command may take under Wine

// Opens a modal dialog and drives it from inside its modal loop.
void RunModal(const std::function<void()>& open, std::function<void(HWND)> drive) {
  bool driven = false;
  WhenDialogOpens([&driven, drive = std::move(drive)](HWND dialog) {
    driven = true;
    drive(dialog);
  });
  open();
  ASSERT_TRUE(driven) << "no dialog opened";
}

std::string DialogText(HWND dialog, int id) { return wingui::ControlText(dialog, id); }

}  // namespace

// ---- Startup Parameters ----

TEST(StartupDialog, OpensWithAutomaticAndBothBoxesClear) {
  DefaultBusDialog form;
  RunModal([&] { wingui::RunStartupDialog(nullptr, form); }, [](HWND dialog) {
    EXPECT_EQ(WindowText(dialog), DefaultBusDialog::kTitle);
    const HWND combo = GetDlgItem(dialog, IDC_CARD_DETECTION);
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    for (int i = 0; i < 4; ++i) {
      wchar_t text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      EXPECT_EQ(wingui::Narrow(text), DefaultBusDialog::kDetectionChoices[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_ALL_DEVICES), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DEBUG_TO_FILE), BST_UNCHECKED);
    EXPECT_EQ(DialogText(dialog, IDC_ALL_DEVICES), DefaultBusDialog::kAllDevicesText);
    EXPECT_EQ(DialogText(dialog, IDC_DEBUG_TO_FILE), DefaultBusDialog::kDebugToFileText);
  });
}

// What the operator sets reaches the form on OK only; Escape keeps the
// detection as it was and the boxes clear.
TEST(StartupDialog, OkTakesTheChoicesAndEscapeLeavesThem) {
  struct Case {
    int detection;
    bool allDevices, debugToFile, ok;
  };
  const Case cases[] = {
      {2, true, false, true},   // R83, All PCI Devs
      {1, false, true, true},   // R51, Debug to File
      {0, true, true, true},
      {2, true, true, false},   // Escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detection * 8 + c.allDevices * 4 + c.debugToFile * 2 + c.ok);
    cardDetection = 3;
    DefaultBusDialog form;
    RunModal([&] { wingui::RunStartupDialog(nullptr, form); }, [&](HWND dialog) {
      const HWND combo = GetDlgItem(dialog, IDC_CARD_DETECTION);
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c.detection), 0);
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CARD_DETECTION, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      if (c.allDevices) SendDlgItemMessageW(dialog, IDC_ALL_DEVICES, BM_CLICK, 0, 0);
      if (c.debugToFile) SendDlgItemMessageW(dialog, IDC_DEBUG_TO_FILE, BM_CLICK, 0, 0);
      if (c.ok)
        SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
      else
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(form.ClosedWithOk(), c.ok);
    EXPECT_EQ(cardDetection, c.ok ? c.detection : 3);
    EXPECT_EQ(form.allDevices, c.ok && c.allDevices);
    EXPECT_EQ(form.debugToFile, c.ok && c.debugToFile);
  }
}

TEST(AboutDialog, ShowsTheProgramsNameAndVersionAndClosesWithOk) {
  bool closed = false;
  RunModal([&] {
    wingui::ShowAboutDialog(nullptr);
    closed = true;
  }, [](HWND dialog) {
    EXPECT_EQ(WindowText(dialog), AboutDialog::kTitle);
    EXPECT_EQ(DialogText(dialog, IDC_ABOUT_NAME), AboutDialog::kProgramName);
    EXPECT_EQ(DialogText(dialog, IDC_ABOUT_VERSION), AboutDialog::kVersion);
    SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
  });
  EXPECT_TRUE(closed);
}

// ---- The program's run: Startup Parameters, then the main window ----

// The startup choice decides how the main window's cards are made: OK with
// "R83" makes every listed adapter an R83, Escape leaves them Unknown Cards.
// Exit ends the run with status 0.
TEST(WindowProgram, StartupParametersComeFirstAndDecideTheCards) {
  struct Case {
    bool ok;
    const char* name;
  };
  for (const Case& c : {Case{true, "R83"}, Case{false, "Unknown Card"}}) {
    SCOPED_TRACE(c.name);
    cardDetection = 3;
    std::string firstCaption;
    std::vector<std::vector<std::string>> rows;
    WhenDialogOpens([&](HWND startup) {
      firstCaption = WindowText(startup);
      SendDlgItemMessageW(startup, IDC_CARD_DETECTION, CB_SETCURSEL, 2, 0);  // R83
      WhenDialogOpens([&](HWND main) {
        EXPECT_EQ(WindowText(main), MainDialog::kCaption);
        rows = ListViewRows(main, IDC_CARD_LIST);
        Click(main, IDCANCEL);  // Exit
      });
      PostMessageW(startup, WM_COMMAND, c.ok ? IDOK : IDCANCEL, 0);
    });
    EXPECT_EQ(wingui::RunWindowProgram(""), 0);
    StopDriving();
    EXPECT_EQ(firstCaption, DefaultBusDialog::kTitle);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row[card_list::kNameColumn], c.name);
  }
}

// A bench that cannot be opened is told in a box titled "Orvane Diagnostics"
// and the run ends without a main window.
TEST(WindowProgram, ABenchThatDoesNotOpenEndsTheRunWithAMessageBox) {
  std::vector<DialogMessage> shown;
  wingui::messageHook = [&](const DialogMessage& message) {
    shown.push_back(message);
    return false;
  };
  WhenDialogOpens([](HWND startup) { PostMessageW(startup, WM_COMMAND, IDOK, 0); });
  EXPECT_EQ(wingui::RunWindowProgram("no-such-bench.toml"), 1);
  wingui::messageHook = nullptr;
  StopDriving();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, DiagnosticsApp::kOpenFailureCaption);
  EXPECT_NE(shown[0].text.find("no-such-bench.toml"), std::string::npos) << shown[0].text;
}

// ---- The main window over the built-in bench ----

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics::Enable(false);
    DefaultBusDialog startup;
    startup.Ok();  // "Automatic"
    app.TakeStartupParameters(startup);
    ASSERT_EQ(app.Open([] { return OpenBackend(""); }), nullptr);
    ASSERT_EQ(app.StartMainDialog(), nullptr);
    window = std::make_unique<wingui::MainWindow>(app.Dialog());
    main = window->Create();
    ASSERT_NE(main, nullptr);
    wingui::messageHook = [this](const DialogMessage& message) {
      messages.push_back(message);
      return false;
    };
    wingui::PumpFor(50);
  }
  void TearDown() override {
    window.reset();
    wingui::messageHook = nullptr;
  }
  MainDialog& form() { return app.Dialog(); }
  void WaitForRun() { ASSERT_TRUE(wingui::PumpUntil([&] { return !window->IsRunning(); }, kRunBound)); }
  std::vector<std::string> Results() { return ListBoxLines(main, IDC_RESULTS); }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(main, id)) != FALSE; }
  // A selection change as the mouse or the keyboard makes it, carried out.
  void Select(const std::vector<int>& rows) {
    SelectListViewRows(main, IDC_CARD_LIST, rows);
    wingui::PumpFor(50);
  }

  DiagnosticsApp app{"results.txt"};
  std::unique_ptr<wingui::MainWindow> window;
  HWND main = nullptr;
  std::vector<DialogMessage> messages;
};

struct CommandId {
  Command command;
  int id;
};
const CommandId kCommandIds[] = {
    {Command::Flash, IDC_FLASH},
    {Command::Reset, IDC_RESET},
    {Command::BdLevel, IDC_BD_LEVEL},
    {Command::EchoServer, IDC_ECHO_SERVER},
    {Command::BdLevelEcho, IDC_BD_LEVEL_ECHO},
    {Command::DumpPciInfo, IDC_DUMP_PCI_INFO},
    {Command::TestSelected, IDC_TEST_SELECTED},
    {Command::EEProm, IDC_EEPROM},
    {Command::Registers, IDC_REGISTERS},
    {Command::CurrentCardSettings, IDC_CURRENT_CARD_SETTINGS},
    {Command::StartEchoServer, IDC_START_ECHO_SERVER},
    {Command::SendReceive, IDC_SEND_RECEIVE},
};

// The template's texts are the program's own: the caption, the groups and
// every button as the application layer names them.
TEST_F(MainWindowTest, ShowsTheProgramsTexts) {
  EXPECT_EQ(WindowText(main), MainDialog::kCaption);
  for (const CommandId& c : kCommandIds) EXPECT_EQ(DialogText(main, c.id), MainDialog::CommandText(c.command));
  EXPECT_EQ(DialogText(main, IDC_CARDS_GROUP), MainDialog::kCardsGroup);
  EXPECT_EQ(DialogText(main, IDC_MULTIPLE_GROUP), MainDialog::kMultipleGroup);
  EXPECT_EQ(DialogText(main, IDC_PROGRAM_GROUP), MainDialog::kProgramGroup);
  EXPECT_EQ(DialogText(main, IDC_SINGLE_GROUP), MainDialog::kSingleGroup);
  EXPECT_EQ(DialogText(main, IDC_RESULTS_GROUP), MainDialog::kResultsGroup);
  EXPECT_EQ(DialogText(main, IDC_CLEAR_RESULTS), MainDialog::kClearResults);
  EXPECT_EQ(DialogText(main, IDC_RESULTS_TO_FILE), MainDialog::kResultsToFile);
  EXPECT_EQ(DialogText(main, IDC_ABOUT), MainDialog::kAbout);
  EXPECT_EQ(DialogText(main, IDCANCEL), MainDialog::kExit);
  // Enter runs "BD Level + Echo".
  EXPECT_EQ(LOWORD(SendMessageW(main, DM_GETDEFID, 0, 0)), IDC_BD_LEVEL_ECHO);
}

// At start: the scan's rows, every one selected, the detection summary with
// the newest line on top, and the commands enabled for several boards.
TEST_F(MainWindowTest, OpensWithTheScanAsTheFormHasIt) {
  const auto rows = ListViewRows(main, IDC_CARD_LIST);
  ASSERT_EQ(rows.size(), form().Rows().size());
  ASSERT_GE(rows.size(), 2u);
  for (size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(rows[r], std::vector<std::string>(form().Rows()[r].begin(), form().Rows()[r].end()));
  EXPECT_EQ(ListViewSelection(main, IDC_CARD_LIST), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Results(), std::vector<std::string>(form().Log().Lines().begin(), form().Log().Lines().end()));
  EXPECT_EQ(Results().front().rfind("Total PCI devices detected = ", 0), 0u);
  for (const CommandId& c : kCommandIds) EXPECT_EQ(Enabled(c.id), form().IsEnabled(c.command)) << c.id;
  EXPECT_TRUE(Enabled(IDC_BD_LEVEL));
  EXPECT_FALSE(Enabled(IDC_EEPROM));
  EXPECT_FALSE(Enabled(IDC_STOP));
  EXPECT_EQ(DialogText(main, IDC_PASS_COUNT), "1");
  EXPECT_FALSE(Enabled(IDC_PASS_COUNT));
  EXPECT_TRUE(ListBoxLines(main, IDC_TEST_LIST).empty());
}

// One row selected: its card is current, its tests fill the list (board
// tests selected), and all twelve commands are enabled; none disables them.
TEST_F(MainWindowTest, SelectingOneRowMakesItsCardCurrentAndFillsTheTestList) {
  Select({1});
  EXPECT_EQ(form().Selection(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(form().System().selectedBus, std::stoi(form().Rows()[1][card_list::kBusColumn]));
  EXPECT_EQ(form().System().selectedDevice, std::stoi(form().Rows()[1][card_list::kSlotColumn]));
  std::vector<std::string> names;
  for (const TestListEntry& entry : form().TestList()) names.push_back(entry.name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(ListBoxLines(main, IDC_TEST_LIST), names);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(SendDlgItemMessageW(main, IDC_TEST_LIST, LB_GETSEL, i, 0) > 0, form().TestList()[i].selected) << names[i];
  for (const CommandId& c : kCommandIds) EXPECT_TRUE(Enabled(c.id)) << c.id;

  Select({});
  EXPECT_EQ(form().Selection(), (std::vector<bool>{false, false, false}));
  for (const CommandId& c : kCommandIds) EXPECT_FALSE(Enabled(c.id)) << c.id;
  EXPECT_TRUE(ListBoxLines(main, IDC_TEST_LIST).empty());
}

// "BD Level" from the window over the built-in bench writes the lines the
// command line's `orvdiag bd-level` prints (ORV_EXPECTED_BD_LEVEL names a file
// of them), then the window's summary, one line per board. The command line
// prints every line as it is written; the list drops each "Testing NAME ..."
// line again when its test ends.
TEST_F(MainWindowTest, BdLevelGivesTheCommandLinesLinesLineByLineNewestOnTop) {
  const char* expectedFile = std::getenv("ORV_EXPECTED_BD_LEVEL");
  if (expectedFile == nullptr) GTEST_SKIP() << "ORV_EXPECTED_BD_LEVEL is not set";
  std::vector<std::string> expected;
  std::ifstream in(expectedFile);
  for (std::string line; std::getline(in, line);)
    if (!(line.rfind("Testing ", 0) == 0 && line.size() > 4 && line.compare(line.size() - 4, 4, " ...") == 0))
      expected.push_back(line);
  ASSERT_FALSE(expected.empty());

  const size_t before = Results().size();
  Click(main, IDC_BD_LEVEL);
  EXPECT_TRUE(window->IsRunning());
  WaitForRun();
  std::vector<std::string> lines = Results();
  ASSERT_GT(lines.size(), before);
  lines.resize(lines.size() - before);
  std::vector<std::string> written(lines.rbegin(), lines.rend());  // oldest first
  const size_t boards = form().Rows().size();
  ASSERT_EQ(written.size(), expected.size() + boards);
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + static_cast<long>(expected.size())), expected);
  for (size_t b = 0; b < boards; ++b) {
    const std::string& summary = written[expected.size() + b];
    EXPECT_EQ(summary.rfind("Summary Bus=", 0), 0u) << summary;
    EXPECT_NE(summary.find(" passed"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("FAILED"), std::string::npos) << summary;
  }
  EXPECT_EQ(Results(), std::vector<std::string>(form().Log().Lines().begin(), form().Log().Lines().end()));
}

// While a command runs, a click in the card list is refused and the list
// shows the boards the command acts on; the commands are disabled and Stop
// is the one that works. Afterwards the window is as before the run.
TEST_F(MainWindowTest, ACardListClickDuringARunIsRefused) {
  Click(main, IDC_BD_LEVEL);
  ASSERT_TRUE(window->IsRunning());
  EXPECT_TRUE(form().IsBusy());
  for (const CommandId& c : kCommandIds) EXPECT_FALSE(Enabled(c.id)) << c.id;
  EXPECT_FALSE(Enabled(IDC_CARD_LIST));
  EXPECT_FALSE(Enabled(IDC_TEST_LIST));
  EXPECT_TRUE(Enabled(IDC_STOP));
  EXPECT_TRUE(Enabled(IDC_CLEAR_RESULTS));
  EXPECT_TRUE(Enabled(IDCANCEL));

  // The click arrives (as the list's own notification) while the run goes on.
  SelectListViewRows(main, IDC_CARD_LIST, {2});
  SendMessageW(main, wingui::kSyncSelection, 0, 0);
  EXPECT_TRUE(window->IsRunning());
  EXPECT_EQ(form().Selection(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(ListViewSelection(main, IDC_CARD_LIST), (std::vector<int>{0, 1, 2}));
  // A command clicked meanwhile does not start.
  const auto lines = form().Log().Lines().size();
  Click(main, IDC_DUMP_PCI_INFO);

  WaitForRun();
  EXPECT_FALSE(form().IsBusy());
  EXPECT_EQ(form().Selection(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(Enabled(IDC_CARD_LIST));
  EXPECT_TRUE(Enabled(IDC_BD_LEVEL));
  EXPECT_FALSE(Enabled(IDC_STOP));
  for (const std::string& line : Results()) EXPECT_EQ(line.find("Dump"), std::string::npos) << line;
  EXPECT_GT(form().Log().Lines().size(), lines);
}

// "Stop" while the first board is tested: its remaining tests and the other
// boards are left alone, and the results say it was stopped. The run is held
// at its first board until Stop has been clicked.
TEST_F(MainWindowTest, StopEndsTheRunAtItsNextTest) {
  std::atomic<bool> reached = false;
  const HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto show = form().Log().onAppend;
  form().Log().onAppend = [&, show](const std::string& line) {
    show(line);
    if (!reached && line.rfind("Testing Board ", 0) == 0) {
      reached = true;
      WaitForSingleObject(go, kRunBound);
    }
  };
  Click(main, IDC_BD_LEVEL);
  ASSERT_TRUE(wingui::PumpUntil([&] { return reached.load(); }, kRunBound));
  Click(main, IDC_STOP);
  EXPECT_TRUE(form().StopRequested());
  SetEvent(go);
  WaitForRun();
  CloseHandle(go);
  const auto lines = Results();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped by the operator"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Testing Board ", 0) == 0; }),
            1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Passed ", 0) == 0; }),
            0);
  EXPECT_FALSE(Enabled(IDC_STOP));
}

// A double-click in the test list runs that test alone on the current card.
TEST_F(MainWindowTest, ADoubleClickInTheTestListRunsThatTestAlone) {
  Select({0});
  const auto names = ListBoxLines(main, IDC_TEST_LIST);
  ASSERT_GE(names.size(), 3u);
  SendDlgItemMessageW(main, IDC_TEST_LIST, LB_SETCARETINDEX, 2, 0);
  SendMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_TEST_LIST, LBN_DBLCLK),
               reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_TEST_LIST)));
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(SendDlgItemMessageW(main, IDC_TEST_LIST, LB_GETSEL, i, 0) > 0, i == 2) << names[i];
  WaitForRun();
  int ran = 0;
  for (const std::string& line : Results())
    if (line.find(" Passed ") != std::string::npos || line.find(" Failed ") != std::string::npos) {
      ++ran;
      EXPECT_EQ(line, names[2] + " Passed ");
    }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(Results()[1], "Total Errors=0");
}

// The echo test server field: a text that is no address refuses the run with
// the program's message box; nothing starts.
TEST_F(MainWindowTest, AnEchoServerThatIsNoAddressIsRefused) {
  wingui::SetControlText(main, IDC_ECHO_ADDRESS, "02:00:00:00:00:9g");
  const auto before = Results();
  Click(main, IDC_BD_LEVEL_ECHO);
  EXPECT_FALSE(window->IsRunning());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], (DialogMessage{SendRecvDialog::kAddressError, SendRecvDialog::kErrorCaption}));
  EXPECT_EQ(Results(), before);
}

TEST_F(MainWindowTest, ResultsToFileAndClearResultsReachTheLog) {
  SendDlgItemMessageW(main, IDC_RESULTS_TO_FILE, BM_CLICK, 0, 0);
  EXPECT_TRUE(form().Log().resultsToFile);
  SendDlgItemMessageW(main, IDC_RESULTS_TO_FILE, BM_CLICK, 0, 0);
  EXPECT_FALSE(form().Log().resultsToFile);
  Click(main, IDC_CLEAR_RESULTS);
  EXPECT_TRUE(form().Log().Lines().empty());
  EXPECT_TRUE(Results().empty());
}

// A card's dialog opens for the row double-clicked, with that card current
// and the window busy until it closes (a dialog it opens in turn, Port
// Select, is closed as well).
TEST_F(MainWindowTest, ADoubleClickOnARowOpensADialogForItsCard) {
  wingui::messageHook = nullptr;  // whatever opens is a real window
  Select({2});
  bool busyWhileOpen = false;
  int device = -1;
  std::function<void(HWND)> closeAll = [&](HWND) { WhenDialogOpens(closeAll); };
  RunModal([&] { SendMessageW(main, wingui::kDoubleClick, 0, 0); }, [&](HWND) {
    busyWhileOpen = form().IsBusy();
    device = form().System().selectedDevice;
    WhenDialogOpens(closeAll);
  });
  StopDriving();
  EXPECT_TRUE(busyWhileOpen);
  EXPECT_EQ(device, std::stoi(form().Rows()[2][card_list::kSlotColumn]));
  EXPECT_FALSE(form().IsBusy());
  EXPECT_TRUE(Enabled(IDC_CARD_LIST));
}

// Exit while a command runs stops it and closes the window once it ended.
TEST_F(MainWindowTest, ExitDuringARunStopsItAndCloses) {
  Click(main, IDC_BD_LEVEL);
  ASSERT_TRUE(window->IsRunning());
  Click(main, IDCANCEL);
  EXPECT_TRUE(window->Closed());
  EXPECT_FALSE(window->IsRunning());
  EXPECT_FALSE(form().IsBusy());
}
