// The operators' window program driven through its real widgets on Qt's
// offscreen platform, over the built-in bench and the shipped UDP benches.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/echo_server_dialog.h"
#include "app/flash_viewer.h"
#include "app/registers_dialog.h"
#include "app/send_recv_dialog.h"
#include "cards/pci_card.h"
#include "gui/card_settings_window.h"
#include "gui/echo_server_window.h"
#include "gui/eeprom_window.h"
#include "gui/flash_viewer_window.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/registers_window.h"
#include "gui/send_recv_window.h"
#include "gui/startup_window.h"
#include "pci/card_detection.h"
#include "pci/pci_system.h"
#include "platform/backend_choice.h"
#include "support/echo_ports_lock.h"

namespace {

// Collects the visible text of every row in list order, so the results list can be compared with
// Qt's string list helpers; an empty list gives an empty result.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Counts the command buttons that are enabled, adding each isEnabled() as 0 or 1; the tests use it
// to tell a single-board selection (12) from a multi-board or empty one (6) or a running command
// (0).
int EnabledCommands(const gui::MainWindow& window) {
  int count = 0;
  for (const auto& [command, button] : window.commands) count += button->isEnabled();
  return count;
}

// Runs `act` on the modal dialog of type T once it is open (the caller then
// opens it and blocks in its loop). A check that fails inside `act` leaves
// it early; the dialog is then closed so that the caller goes on.
// A dialog that opens later, from a queued call, is waited for a while.
template <typename T>
void WhenModal(std::function<void(T&)> act, int tries = 1) {
  // The first try is queued with no delay, so it runs once the caller has opened the dialog and
  // entered its loop; each later try waits 20 ms, so 100 tries give the dialog about two seconds
  // to appear.
  QTimer::singleShot(tries > 1 ? 20 : 0, [act, tries] {
    QWidget* modal = QApplication::activeModalWidget();
    // The dialog is found as the active modal widget, so only the top modal dialog is seen; a
    // message box open over it would not match T.
    auto* dialog = dynamic_cast<T*>(modal);
    if (dialog == nullptr && tries > 1) {
      WhenModal(act, tries - 1);
      return;
    }
    if (dialog != nullptr) act(*dialog);
    // Rejecting whatever modal dialog is still visible comes before the check, so a failed check
    // or a missing dialog cannot leave the caller blocked in the dialog's loop.
    if (auto* open = qobject_cast<QDialog*>(modal); open != nullptr && open->isVisible()) open->reject();
    QVERIFY2(dialog != nullptr, "the expected dialog is not open");
  });
}

// Reads the whole file into a string; a file that cannot be opened gives an empty string, so a
// missing results file compares as empty text.
std::string FileText(const QString& path) {
  std::ifstream in(path.toStdString());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Each private slot is one test; init and cleanup run around every one, so each test gets a fresh
// temporary directory, program and main window.
class GuiTests : public QObject {
  Q_OBJECT

 private:
  // The temporary directory is the working and state directory of one test; results.txt and EEPROM
  // backups land there and vanish with it.
  std::unique_ptr<QTemporaryDir> work_;
  // The program is built over the temporary directory's results.txt, which the results-to-file
  // tests read back.
  std::unique_ptr<DiagnosticsApp> app_;
  // The window is built over the program's main dialog, so it must go before app_; cleanup resets
  // them in that order.
  std::unique_ptr<gui::MainWindow> window_;

  // The program on a bench ("" the built-in one) with automatic detection,
  // its main window shown.
  void Start(const std::string& bench = "", int detection = kDetectAutomatic) {
    // The detection mode is global and read when the program opens the bench, so it is set before
    // Open.
    cardDetection = detection;
    app_ = std::make_unique<DiagnosticsApp>((work_->path() + "/results.txt").toStdString());
    // Open and StartMainDialog return nullptr when they work; a failed QVERIFY here returns from
    // Start only.
    QVERIFY(app_->Open([&] { return OpenBackend(bench); }) == nullptr);
    QVERIFY(app_->StartMainDialog() == nullptr);
    window_ = std::make_unique<gui::MainWindow>(app_->Dialog());
    window_->show();
  }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTableWidget* cards = window_->cards;
    const QRect rect = cards->visualRect(cards->model()->index(row, 0));
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, modifiers, rect.center());
    // Processing events lets the selection change reach the program before the caller checks the
    // enabled commands or the selection.
    QApplication::processEvents();
  }

  // A person's double-click: press, release, the second press that the
  // window system turns into a double-click, and its release.
  static void DoubleClick(QWidget* viewport, QPoint at) {
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }

  // New result lines are added at the top of the list, so the first size minus count lines are
  // those written since count was taken: with 10 lines before a run and 14 after, Since(10) gives
  // the four newest.
  QStringList Since(int count) const {
    QStringList lines = Items(window_->results);
    return lines.mid(0, lines.size() - count);
  }

  // Waits up to 60 s for the running command to end, processing events meanwhile so the window can
  // take its lines.
  void WaitForCommand() { QTRY_VERIFY_WITH_TIMEOUT(!window_->IsRunning(), 60000); }

 private slots:
  void init() {
    // A new temporary directory per test keeps one test's files and saved state out of the next.
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    // Pointing the state directory inside the temporary one starts each test with no state saved
    // by an earlier run.
    qputenv("ORVDIAG_STATE_DIR", (work_->path() + "/state").toUtf8());
    // The current directory is the temporary one, so files written under relative paths, such as
    // the "./eeprom-backup-..." image, land there.
    QDir::setCurrent(work_->path());
    // Message boxes are recorded instead of shown, and the record is emptied so each test sees
    // only its own messages.
    gui::MessageRecorder::active = true;
    gui::MessageRecorder::shown.clear();
  }

  void cleanup() {
    // Window first, then program, then directory: the window refers to the program's dialog and
    // the program may still hold the results file inside the directory.
    window_.reset();
    app_.reset();
    work_.reset();
  }

  void startupChoicesReachDetection() {
    // Starting from kDetectUnknown shows that the value checked after OK came from the window.
    cardDetection = kDetectUnknown;
    DefaultBusDialog form;
    gui::StartupWindow window(form);
    QCOMPARE(window.windowTitle(), QString("Startup Parameters"));
    QCOMPARE(window.detection->currentText(), QString("Automatic"));
    window.detection->setCurrentIndex(window.detection->findText("R51"));
    window.allDevices->setChecked(true);
    QTest::mouseClick(window.ok, Qt::LeftButton);
    // OK hands the chosen detection to the global and the ticked boxes to the form, leaving
    // unticked ones false.
    QCOMPARE(cardDetection, int{kDetectR51});
    QVERIFY(form.allDevices);
    QVERIFY(!form.debugToFile);

    cardDetection = kDetectUnknown;
    DefaultBusDialog escaped;
    gui::StartupWindow other(escaped);
    other.show();
    other.detection->setCurrentIndex(2);
    other.debugToFile->setChecked(true);
    // Escape discards the choices: the detection stays unknown and the ticked debug box never
    // reaches the form.
    QTest::keyClick(&other, Qt::Key_Escape);
    QCOMPARE(cardDetection, int{kDetectUnknown});
    QVERIFY(!escaped.debugToFile);
  }

  void mainWindowListsTheBenchAndEnablingFollowsClicks() {
    Start();
    gui::MainWindow& window = *window_;
    QCOMPARE(window.windowTitle(), QString("Orvane Ethernet Diagnostics"));
    // The built-in bench has three boards; row 1 is the R51 at Bus 00 Dev 04, as the later
    // summaries and selectedDevice show.
    QCOMPARE(window.cards->rowCount(), 3);
    QCOMPARE(window.cards->columnCount(), 17);
    QCOMPARE(window.cards->horizontalHeaderItem(16)->text(), QString("Ports"));
    QCOMPARE(window.cards->item(1, 0)->text(), QString("R51"));
    QCOMPARE(window.cards->item(2, 4)->text(), QString("FX"));
    QCOMPARE(Items(window.results).first(), QString("Total PCI devices detected = 07"));
    // All three boards start selected, so only the six commands that act on several boards are
    // enabled.
    QCOMPARE(window.cards->selectionModel()->selectedRows().size(), 3);
    QCOMPARE(EnabledCommands(window), 6);
    QVERIFY(!window.passCount->isEnabled());
    QVERIFY(window.commands[Command::BdLevelEcho]->isDefault());

    // Selecting a single board enables twelve commands and lists its tests with eight of the nine
    // selected.
    ClickRow(1);
    QCOMPARE(EnabledCommands(window), 12);
    QCOMPARE(window.tests->count(), 9);  // eight board tests and the R51's extra test
    QCOMPARE(window.tests->selectedItems().size(), 8);
    QCOMPARE(app_->System().selectedDevice, 4);

    // Ctrl-click adds row 2 to row 1, so two boards are selected: back to six commands and no test
    // list.
    ClickRow(2, Qt::ControlModifier);
    QCOMPARE(EnabledCommands(window), 6);
    QCOMPARE(window.tests->count(), 0);
    for (QWidget* always : {static_cast<QWidget*>(window.clearResults), static_cast<QWidget*>(window.resultsToFile),
                            static_cast<QWidget*>(window.about), static_cast<QWidget*>(window.exit)})
      QVERIFY(always->isEnabled());
  }

  void bdLevelWritesItsLinesWhileTheWindowStaysLive() {
    Start();
    gui::MainWindow& window = *window_;
    const int before = window.results->count();
    QTest::mouseClick(window.commands[Command::BdLevel], Qt::LeftButton);
    QVERIFY(window.IsRunning());
    QVERIFY(window.stop->isEnabled());
    // Lines arrive while the command still runs.
    QTRY_VERIFY_WITH_TIMEOUT(window.results->count() > before + 3 || !window.IsRunning(), 20000);
    const bool seenWhileRunning = window.IsRunning();
    WaitForCommand();
    // The check comes after WaitForCommand so a failure does not leave the command running into
    // cleanup.
    QVERIFY(seenWhileRunning);
    const QStringList lines = Items(window.results);
    // The run closes with one summary line per board, after its separator.
    QCOMPARE(lines.mid(0, 4), (QStringList{"Summary Bus=01 Dev=00 R83: 8 passed", "Summary Bus=00 Dev=04 R51: 8 passed",
                                           "Summary Bus=00 Dev=03 R83: 8 passed",
                                           QString::fromStdString(ResultsLog::Separator())}));
    // Three boards with eight passed tests each give 24 "Passed" lines; the "Testing ... ..."
    // progress lines must not remain once the run ends.
    QCOMPARE(lines.filter(QRegularExpression("^Passed ")).size(), 24);
    QVERIFY(lines.filter(QRegularExpression("^Testing .* \\.\\.\\.$")).isEmpty());
    QVERIFY(lines.contains("Testing Board 01 Device 00"));
    QCOMPARE(EnabledCommands(window), 6);
  }

  void resultsToFileFollowsTheBox() {
    Start();
    gui::MainWindow& window = *window_;
    const QString file = work_->path() + "/results.txt";
    // x = 8 hits the check indicator rather than its label.
    const QPoint box(8, window.resultsToFile->height() / 2);  // the box itself
    QTest::mouseClick(window.resultsToFile, Qt::LeftButton, {}, box);
    QVERIFY(window.resultsToFile->isChecked());
    QTest::mouseClick(window.commands[Command::Reset], Qt::LeftButton);
    WaitForCommand();
    const std::string ticked = FileText(file);
    QVERIFY2(ticked.find("Bus=00 Dev=03 Reset Complete\n") != std::string::npos, ticked.c_str());
    QTest::mouseClick(window.resultsToFile, Qt::LeftButton, {}, box);
    QVERIFY(!window.resultsToFile->isChecked());
    QTest::mouseClick(window.commands[Command::Reset], Qt::LeftButton);
    WaitForCommand();
    // With the box cleared the second Reset adds nothing to the file, and clearing the list leaves
    // the file as it was.
    QCOMPARE(FileText(file), ticked);
    QTest::mouseClick(window.clearResults, Qt::LeftButton);
    QCOMPARE(window.results->count(), 0);
    QCOMPARE(FileText(file), ticked);
  }

  void eepromDialogProgramsABoardAndReadsItBack() {
    Start();
    ClickRow(0);
    // The handler is queued before the click because the click opens the dialog modally and blocks
    // until it closes.
    WhenModal<gui::EepromWindow>([](gui::EepromWindow& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("EEPROM Contents"));
      QCOMPARE(dialog.ethernetAddress->text(), QString("02:13:d8:00:03:00"));
      dialog.ethernetAddress->setText("00:11:22:33:44:55");
      dialog.month->setText("12");
      dialog.day->setText("31");
      dialog.year->setText("2002");
      dialog.adapterType->setCurrentText("Linux");
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
    });
    QTest::mouseClick(window_->commands[Command::EEProm], Qt::LeftButton);
    // Valid entries are accepted without a message box.
    QVERIFY(gui::MessageRecorder::shown.empty());

    // Reopening the dialog reads the board again, so the values shown are the ones just
    // programmed.
    WhenModal<gui::EepromWindow>([](gui::EepromWindow& dialog) {
      QCOMPARE(dialog.ethernetAddress->text(), QString("00:11:22:33:44:55"));
      QCOMPARE(dialog.month->text() + "/" + dialog.day->text() + "/" + dialog.year->text(), QString("12/31/2002"));
      QCOMPARE(dialog.adapterType->currentText(), QString("Linux"));
      QTest::mouseClick(dialog.advanced, Qt::LeftButton);
      QVERIFY(dialog.lowerArea->isVisible());
      // The advanced view shows the raw word table and locks the address field; the date entered
      // earlier appears there as the Program Date word.
      QVERIFY(!dialog.ethernetAddress->isEnabled());
      QCOMPARE(dialog.words->item(0x2d, 1)->text(), QString("Program Date"));
      QCOMPARE(dialog.words->item(0x2d, 2)->text(), QString("0x199f"));
      QTest::mouseClick(dialog.cancel, Qt::LeftButton);
    });
    QTest::mouseClick(window_->commands[Command::EEProm], Qt::LeftButton);
  }

  void registersSetWritesAndReadsBack() {
    Start();
    ClickRow(0);
    // The registers form and window are built directly over the selected card rather than through
    // a command button.
    RegistersDialog form(*app_->System().card);
    form.Start();
    gui::RegistersWindow window(form);
    window.show();
    window.sets->setCurrentIndex(window.sets->findText("Level1 PHY"));
    QList<QTableWidgetItem*> found = window.list->findItems("Auto-Negotiation Advertisement Register", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    const int row = found[0]->row();
    window.list->selectRow(row);
    QTest::keyClicks(window.value, "01e1");
    QTest::mouseClick(window.set, Qt::LeftButton);
    // Column 2 shows the value read back, in upper case; a successful set empties the value field
    // for the next entry.
    QCOMPARE(window.list->item(row, 1)->text(), QString("04"));
    QCOMPARE(window.list->item(row, 2)->text(), QString("01E1"));
    QVERIFY(window.value->text().isEmpty());
    QTest::keyClicks(window.value, "0021");
    QTest::mouseClick(window.set, Qt::LeftButton);
    QCOMPARE(window.list->item(row, 2)->text(), QString("0021"));
  }

  void flashViewerKeys() {
    Start();
    ClickRow(0);
    FlashViewer viewer(app_->System());
    viewer.Open();
    gui::FlashViewerWindow window(viewer);
    window.show();
    QCOMPARE(window.windowTitle(), QString("Flash Memory Viewer"));
    QCOMPARE(window.address->text(), QString("000000"));
    // Next, next, previous leaves the view one page on: each page is 0x100 bytes, shown as 16
    // lines of 16 bytes, from 000100 to 0001F0.
    QTest::mouseClick(window.next, Qt::LeftButton);
    QTest::mouseClick(window.next, Qt::LeftButton);
    QTest::mouseClick(window.previous, Qt::LeftButton);
    QCOMPARE(window.dump->count(), 16);
    QCOMPARE(window.dump->item(0)->text().left(7), QString("000100:"));
    QCOMPARE(window.dump->item(15)->text().left(7), QString("0001F0:"));
    QCOMPARE(window.address->text(), QString("000100"));
    window.address->setFocus();
    window.address->selectAll();
    // Select-all then typing replaces the address, and the dump follows each keystroke at once to
    // 0x20.
    QTest::keyClicks(window.address, "20");
    QCOMPARE(window.dump->item(0)->text().left(7), QString("000020:"));
    QCOMPARE(window.address->text(), QString("20"));
    QTest::mouseClick(window.previous, Qt::LeftButton);
    // Going back one page from 0x20 wraps in 32 bits: 0x20 - 0x100 = 0xFFFFFF20.
    QCOMPARE(window.address->text(), QString("FFFFFF20"));
  }

  void echoServerCountsAnEchoTestOverAUdpLink() {
    // The lock is held for the whole test, as in the other test that drives the two UDP benches.
    EchoPortsLock ports;
    const std::string benches = std::string(ORV_SOURCE_DIR) + "/bench/";
    Start(benches + "echo-b.toml");
    ClickRow(0);
    // The client is a second backend on the partner bench, opened in the same process;
    // SelectDevice picks its Bus 00 Dev 03 board.
    std::unique_ptr<PCI_System> client = OpenBackend(benches + "echo-a.toml");
    client->SelectDevice(0, 3);
    std::atomic<bool> finished = false;
    // The client's result stays "not run" unless the thread ran; nullptr after it means the echo
    // test passed.
    const char* result = "not run";
    WhenModal<gui::EchoServerWindow>([&](gui::EchoServerWindow& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("Echo Server"));
      QCOMPARE(dialog.address->text(), QString("02:00:00:00:00:0b"));
      // The client's own machine is driven on its own thread; the server is
      // polled by the window.
      std::thread run([&] {
        EthernetAddress server;
        server.Parse("02:00:00:00:00:0b");
        result = client->card->RunEchoTest(nullptr, nullptr, 8000, server);
        finished = true;
      });
      // The QTRY loop processes events, so the window keeps polling the server while the client's
      // thread runs; join follows so the thread cannot outlive the locals it uses.
      QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 120000);
      run.join();
      QTRY_COMPARE(dialog.packets->text(), QString("8001"));  // the probe and 8000 data frames
      // Every counted frame is 1514 bytes: 8001 × 1514 = 12,113,514.
      QCOMPARE(dialog.bytes->text(), QString::number(8001 * 1514));
      QTest::mouseClick(dialog.done, Qt::LeftButton);
    });
    QTest::mouseClick(window_->commands[Command::StartEchoServer], Qt::LeftButton);
    QVERIFY2(result == nullptr, result);
  }

  void sendReceiveMovesACountedStreamBetweenTwoBoards() {
    EchoPortsLock ports;
    const std::string benches = std::string(ORV_SOURCE_DIR) + "/bench/";
    Start(benches + "echo-a.toml");
    ClickRow(0);
    std::unique_ptr<PCI_System> other = OpenBackend(benches + "echo-b.toml");
    other->SelectDevice(0, 3);
    SendRecvDialog far(*other->card);
    QVERIFY(far.Open());
    QTimer farPoll;
    // The far board has no window, so a zero-interval timer polls it from the event loop, which
    // keeps running inside the modal dialog.
    QObject::connect(&farPoll, &QTimer::timeout, [&] { far.Poll(2000); });
    farPoll.start(0);

    WhenModal<gui::SendRecvWindow>([&](gui::SendRecvWindow& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("Send/Receive Packets"));
      QCOMPARE(dialog.source->text(), QString("02:00:00:00:00:0a"));
      QCOMPARE(dialog.packetSize->text(), QString("46"));
      dialog.destination->setText("02:00:00:00:00:0b");
      dialog.packetSize->setText("300");
      dialog.count->setText("12");  // within the far board's receive ring
      dialog.random->setChecked(true);
      QTest::mouseClick(dialog.sendCount, Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(far.framesReceived, uint64_t{12}, 20000);
      // A 300-byte packet size gives 314-byte frames, 14 bytes more; the far board's answering
      // frames show the same: 46 plus 14 gives the 60 in the list.
      QCOMPARE(far.Received().back().length, 314);

      // The far board answers with a stream of its own, listed as it arrives.
      far.destinationText = "02:00:00:00:00:0a";
      // Leaving the destination field is what applies the typed destination, as leaving it in the
      // window does.
      far.LeaveDestination();
      far.countText = "12";
      QVERIFY(far.SendCount());
      QTRY_COMPARE_WITH_TIMEOUT(dialog.received->count(), 12, 20000);
      QVERIFY(dialog.received->item(0)->text().contains("02:00:00:00:00:0b  02:00:00:00:00:0a  88B5    60"));
      dialog.received->setCurrentRow(11);
      QTest::mouseClick(dialog.viewPacket, Qt::LeftButton);
      QVERIFY(dialog.packetView != nullptr);
      const QString dump = dialog.packetView->findChild<QPlainTextEdit*>()->toPlainText();
      // The dump of the twelfth frame starts with destination, source and type 88B5, followed by
      // 00 01.
      QVERIFY(dump.startsWith("0000: 02 00 00 00 00 0A 02 00 00 00 00 0B 88 B5 00 01"));
      QTRY_VERIFY_WITH_TIMEOUT(dialog.throughput->text() != "0.00", 5000);
      QTest::mouseClick(dialog.clearList, Qt::LeftButton);
      QCOMPARE(dialog.received->count(), 0);
      QTest::mouseClick(dialog.done, Qt::LeftButton);
    });
    QTest::mouseClick(window_->commands[Command::SendReceive], Qt::LeftButton);
    // The poll timer is stopped once the dialog has closed, before the far dialog and backend are
    // destroyed at the end of the test.
    farPoll.stop();
    QVERIFY(gui::MessageRecorder::shown.empty());
  }

  void busyStateRefusesAClickDuringARun() {
    Start();
    gui::MainWindow& window = *window_;
    QTest::mouseClick(window.commands[Command::BdLevel], Qt::LeftButton);
    QVERIFY(window.IsRunning());
    // While a command runs the table is disabled and no command is enabled, so the clicks that
    // follow must change nothing.
    QVERIFY(!window.cards->isEnabled());
    QCOMPARE(EnabledCommands(window), 0);
    ClickRow(2);
    QTest::mouseDClick(window.cards->viewport(), Qt::LeftButton, Qt::NoModifier,
                       window.cards->visualRect(window.cards->model()->index(2, 0)).center());
    QApplication::processEvents();
    // The selection is still all three boards: the click and double-click during the run were
    // refused.
    QCOMPARE(app_->Dialog().Selection(), (std::vector<bool>{true, true, true}));
    WaitForCommand();
    QCOMPARE(Items(window.results).filter(QRegularExpression("^Passed ")).size(), 24);
    QVERIFY(window.cards->isEnabled());
    ClickRow(2);
    // Once the run ends the table answers again and a click selects row 2 alone.
    QCOMPARE(app_->Dialog().Selection(), (std::vector<bool>{false, false, true}));
  }

  void keyboardSelectionIsWhatTheCommandsActOn() {
    Start();
    gui::MainWindow& window = *window_;
    ClickRow(0);
    window.cards->setFocus();
    // The Down arrow moves the selection from row 0 to the R51 on row 1, and Reset then acts only
    // on Dev 04.
    QTest::keyClick(window.cards, Qt::Key_Down);
    QApplication::processEvents();
    QCOMPARE(app_->Dialog().Selection(), (std::vector<bool>{false, true, false}));
    QCOMPARE(window.tests->count(), 9);  // the R51's tests
    const int before = window.results->count();
    QTest::mouseClick(window.commands[Command::Reset], Qt::LeftButton);
    WaitForCommand();
    QVERIFY(Since(before).contains("Bus=00 Dev=04 Reset Complete"));
    QVERIFY(!Since(before).contains("Bus=00 Dev=03 Reset Complete"));

    // Shift+Down extends the selection to rows 1 and 2, so the multi-board command set returns and
    // the test list empties.
    QTest::keyClick(window.cards, Qt::Key_Down, Qt::ShiftModifier);
    QApplication::processEvents();
    QCOMPARE(app_->Dialog().Selection(), (std::vector<bool>{false, true, true}));
    QCOMPARE(EnabledCommands(window), 6);
    QCOMPARE(window.tests->count(), 0);
  }

  void aDoubleClickedTestIsTheOneShownAndRun() {
    Start();
    gui::MainWindow& window = *window_;
    ClickRow(1);
    QListWidgetItem* chosen = window.tests->item(2);
    const QString name = chosen->text();
    const int before = window.results->count();
    // Double-clicking a test both selects it alone and runs it; the results then hold one pass or
    // fail line, for that test.
    DoubleClick(window.tests->viewport(), window.tests->visualItemRect(chosen).center());
    WaitForCommand();
    QApplication::processEvents();
    QCOMPARE(window.tests->selectedItems(), QList<QListWidgetItem*>{chosen});
    const QStringList ran = Since(before).filter(QRegularExpression(" (Passed|Failed) "));
    QCOMPARE(ran, QStringList{name + " Passed "});
  }

  void cardSettingsFromAFastDoubleClickLeavesTheWindowLive() {
    Start();
    gui::MainWindow& window = *window_;
    bool opened = false;
    // The settings window is opened from a queued call after the double-click, so up to 100 tries
    // are allowed; its first push button closes it.
    WhenModal<gui::CardSettingsWindow>([&](gui::CardSettingsWindow& dialog) {
      opened = true;
      QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
    }, 100);
    DoubleClick(window.cards->viewport(), window.cards->visualRect(window.cards->model()->index(1, 0)).center());
    QTRY_VERIFY(opened);
    QApplication::processEvents();
    // After the settings window closes, the table is live again with only the clicked board
    // selected, and Reset acts on it.
    QVERIFY(window.cards->isEnabled());
    QCOMPARE(EnabledCommands(window), 12);
    QCOMPARE(app_->Dialog().Selection(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(window.commands[Command::Reset], Qt::LeftButton);
    WaitForCommand();
    QVERIFY(Items(window.results).contains("Bus=00 Dev=04 Reset Complete"));
  }

  void eepromOkRefusesAMistypedAddressAndAsksBeforeABroadcast() {
    Start();
    ClickRow(0);
    PCI_Card* card = app_->System().card;
    // Word 44 is read before the dialog so the refused attempts can be shown to leave it
    // unchanged.
    const uint16_t oldWord = card->ReadEeprom(44);
    bool closed = false;
    WhenModal<gui::EepromWindow>([&](gui::EepromWindow& dialog) {
      dialog.ethernetAddress->setText("02:13:d8:00:03:99zz");
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      QCOMPARE(gui::MessageRecorder::shown.back().text,
               std::string("Ethernet MAC address must be of the form XX:XX:XX:XX:XX:XX."));

      dialog.ethernetAddress->setText("ff:ff:ff:ff:ff:ff");
      // The recorder answers "no" to the broadcast question, so nothing is written and no backup
      // is made.
      gui::MessageRecorder::answer = false;
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
      QVERIFY(dialog.isVisible());
      QVERIFY(gui::MessageRecorder::shown.back().text.find("ff:ff:ff:ff:ff:ff is a multicast address") !=
              std::string::npos);
      QCOMPARE(card->ReadEeprom(44), oldWord);
      QVERIFY(QDir(work_->path()).entryList({"eeprom-backup-*"}).isEmpty());

      // Answering "yes" lets OK program the board and close the dialog.
      gui::MessageRecorder::answer = true;
      QTest::mouseClick(dialog.ok, Qt::LeftButton);
      closed = !dialog.isVisible();
    });
    QTest::mouseClick(window_->commands[Command::EEProm], Qt::LeftButton);
    // The answer is static and not reset by init, so it is set back to "no" for the tests that
    // follow.
    gui::MessageRecorder::answer = false;
    QVERIFY(closed);
    QCOMPARE(card->ReadEeprom(44), uint16_t{0xFFFF});
    const QStringList backups = QDir(work_->path()).entryList({"eeprom-backup-ffffffffffff-*"});
    QCOMPARE(backups.size(), 1);
    const QStringList lines = Items(window_->results);
    QVERIFY(lines.contains("Bus=00 Dev=03 EEPROM programmed with ff:ff:ff:ff:ff:ff: all 64 words read back as written"));
    // The backup path is relative to the current directory, which init set to the temporary one.
    QVERIFY(lines.contains("Bus=00 Dev=03 EEPROM image before programming: ./" + backups[0]));
  }

  void registersSetRefusesWhatTheCommandLineRefuses() {
    Start();
    ClickRow(0);
    RegistersDialog form(*app_->System().card);
    form.Start();
    // The form's messages are shown over no parent window, so the recorder captures them here.
    gui::ShowMessagesOver(nullptr, form.messages);
    gui::RegistersWindow window(form);
    window.show();
    window.sets->setCurrentIndex(window.sets->findText("Level1 PHY"));
    const int row = window.list->findItems("Auto-Negotiation Advertisement Register", Qt::MatchExactly)[0]->row();
    window.list->selectRow(row);
    const QString before = window.list->item(row, 2)->text();
    // 0x1FFFF needs 17 bits and "12zz" is not hexadecimal; each is refused with its own message,
    // and the register and the typed text stay as they were.
    for (const char* typed : {"1FFFF", "12zz"}) {
      window.value->setText(typed);
      QTest::mouseClick(window.set, Qt::LeftButton);
      QCOMPARE(window.list->item(row, 2)->text(), before);
      QCOMPARE(window.value->text(), QString(typed));
    }
    QCOMPARE(gui::MessageRecorder::shown,
             (std::vector<DialogMessage>{{"The value does not fit the 16-bit register.", "Registers"},
                                         {"The value must be a hexadecimal number.", "Registers"}}));
  }

  void runsThatTestNothingOrWriteNoFileSaySo() {
    // With detection unknown no board is found, so the run reports that nothing was tested.
    Start("", kDetectUnknown);
    gui::MainWindow& window = *window_;
    QTest::mouseClick(window.commands[Command::BdLevel], Qt::LeftButton);
    WaitForCommand();
    QVERIFY(Items(window.results).first().startsWith("No board was tested: "));

    // results.txt cannot be opened: it is a directory.
    QVERIFY(QDir(work_->path()).mkdir("results.txt"));
    window.resultsToFile->setChecked(true);
    ClickRow(0);
    QTest::mouseClick(window.commands[Command::BdLevelEcho], Qt::LeftButton);
    WaitForCommand();
    const QStringList lines = Items(window.results);
    QVERIFY(lines.contains("Echo Test not run: no echo test server given under \"Echo test server\""));
    // The failure to write the file is reported once, not once per line.
    QCOMPARE(lines.filter(QRegularExpression("^Results To File: cannot write .*results.txt")).size(), 1);
  }

  void failuresAreHighlightedAndTheWindowFitsASmallScreen() {
    Start(std::string(ORV_SOURCE_DIR) + "/bench/faulty.toml");
    gui::MainWindow& window = *window_;
    // The offscreen screen is 800x600, smaller than a 1366x768 laptop's.
    const QRect screen = window.screen()->availableGeometry();
    // The offscreen platform's screen is smaller than a small laptop's, so fitting it shows the
    // window fits such screens.
    QVERIFY2(screen.contains(window.frameGeometry()), "the window is larger than the screen");
    for (QWidget* corner : {static_cast<QWidget*>(window.about), static_cast<QWidget*>(window.exit)})
      QVERIFY(window.rect().contains(QRect(corner->mapTo(&window, QPoint(0, 0)), corner->size())));

    int drops = -1;  // the board whose loopback drops frames
    // Column 2 holds the device number; the faulty bench's Dev 08 board is the one whose loopback
    // drops frames.
    for (int r = 0; r < window.cards->rowCount(); ++r)
      if (window.cards->item(r, 2)->text() == "08") drops = r;
    QVERIFY(drops >= 0);
    ClickRow(drops);
    QTest::mouseClick(window.commands[Command::BdLevel], Qt::LeftButton);
    WaitForCommand();
    int highlighted = 0;
    for (int i = 0; i < window.results->count(); ++i) {
      QListWidgetItem* item = window.results->item(i);
      const bool failure = item->text().startsWith("FAILED ") || item->text().contains(" FAILED (");
      // A line has a background brush exactly when it is a failure line, either a "FAILED " test
      // or a board summary with " FAILED (".
      QCOMPARE(item->background() != QBrush(), failure);
      highlighted += failure;
    }
    QVERIFY(highlighted >= 2);  // the failed test and its board's summary
    QVERIFY(Items(window.results).first().startsWith("Summary Bus=00 Dev=08 R83: "));
  }

  void sendReceiveChecksThePacketSizeWheneverAnAddressIsLeftAndCountsFrames() {
    Start();
    ClickRow(0);
    SendRecvDialog form(*app_->System().card);
    QVERIFY(form.Open());
    gui::SendRecvWindow window(form);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.sentCount->text(), QString("Sent: 0 frames, 0 bytes"));
    // 20 is below the smallest packet size, 46.
    window.packetSize->setText("20");
    // The address is left unchanged: the size is checked all the same.
    window.destination->setFocus(Qt::MouseFocusReason);
    // Tabbing out of the unchanged destination still checks the packet size.
    QTest::keyClick(window.destination, Qt::Key_Tab);
    QTRY_COMPARE(gui::MessageRecorder::shown.size(), size_t{1});
    QCOMPARE(gui::MessageRecorder::shown[0].text, std::string("Please enter an integer between 46 and 1500."));

    // Frames to the bench's echo station are counted as they go and come back.
    window.packetSize->setText("64");
    window.destination->setText("02:00:00:00:00:ee");
    window.count->setText("5");
    QTest::mouseClick(window.sendCount, Qt::LeftButton);
    // Each 64-byte packet is a 78-byte frame, so five frames give 5 × 78 = 390 bytes.
    QTRY_COMPARE_WITH_TIMEOUT(window.sentCount->text(), QString("Sent: 5 frames, 390 bytes"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(window.receivedCount->text().startsWith("Received: 5 frames"), 10000);
    form.Close();
  }

  void aRunningEchoTestStopsFromTheWindow() {
    Start();
    gui::MainWindow& window = *window_;
    ClickRow(1);
    // No station answers at this address: the echo test would probe for
    // twenty seconds and more.
    window.echoServerAddress->setText("02:00:00:00:00:99");
    QTest::mouseClick(window.commands[Command::BdLevelEcho], Qt::LeftButton);
    // The stop is pressed only once the echo test has begun, so it interrupts that test rather
    // than an earlier one.
    QTRY_VERIFY_WITH_TIMEOUT(Items(window.results).contains("Testing Echo Test ..."), 30000);
    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(window.stop, Qt::LeftButton);
    WaitForCommand();
    // Stopping must end the run in under five seconds, well before the probe would give up.
    QVERIFY2(stopping.elapsed() < 5000, "the echo test did not stop at once");
    const QStringList lines = Items(window.results);
    QVERIFY(lines.contains("Stopped by the operator"));
    QVERIFY(lines.contains("FAILED Echo Test: Echo test interrupted"));
  }
};

// Creates the application on the platform chosen for the run and runs every private slot as a
// test, with init and cleanup around each.
QTEST_MAIN(GuiTests)
#include "gui_tests.moc"
