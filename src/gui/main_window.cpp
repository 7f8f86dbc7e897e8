/*
 * Builds the main window over a MainDialog form and turns every button, click and checkbox into a
 * call on that form. Board commands go through RunInBackground, which holds a MainDialog::Busy on
 * the form and runs the work on a single QThread; the thread's finished signal frees both and
 * redraws. Card dialogs and the flash command run modally on the window's own thread, each inside
 * a scoped Busy. After each change the window redraws the selection, the test list and the
 * enabling from the form, and the results-log callbacks post their lines back to this thread.
 */
#include "gui/main_window.h"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/board_commands.h"
#include "app/card_settings.h"
#include "app/echo_server_dialog.h"
#include "app/echo_server_field.h"
#include "app/eeprom_dialog.h"
#include "app/eeprom_guarded_ok.h"
#include "app/flash_command.h"
#include "app/registers_dialog.h"
#include "app/run_summary.h"
#include "app/send_recv_dialog.h"
#include "cards/pci_card.h"
#include "gui/about_window.h"
#include "gui/card_settings_window.h"
#include "gui/echo_server_window.h"
#include "gui/eeprom_window.h"
#include "gui/flash_viewer_window.h"
#include "gui/message_box.h"
#include "gui/port_select_window.h"
#include "gui/registers_window.h"
#include "gui/send_recv_window.h"
#include "pci/pci_system.h"
#include "production/ethernet_address.h"

namespace gui {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

MainWindow::MainWindow(MainDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(MainDialog::kCaption);
  // These flags give the dialog minimise, maximise and close buttons, so it behaves like a
  // resizable top-level window.
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  // Creates one button per entry in kCommands, keyed by its command. Every command placed in the
  // layouts below must be in kCommands, because commands[] on a missing key yields a null pointer.
  for (Command command : MainDialog::kCommands) {
    auto* button = new QPushButton(MainDialog::CommandText(command), this);
    // Without auto-default, a button that has the focus does not take Enter, so Enter always
    // reaches the single default button.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, command] { Run(command); });
    commands[command] = button;
  }
  commands[Command::BdLevelEcho]->setDefault(true);  // Enter runs it

  auto* cardsGroup = new QGroupBox(MainDialog::kCardsGroup, this);
  auto* cardsRows = new QVBoxLayout(cardsGroup);
  cards = new QTableWidget(cardsGroup);
  // Must come after cards is created; it fills the card table from form_.Rows().
  BuildCardList();
  cardsRows->addWidget(cards, 1);
  cardsRows->addWidget(commands[Command::DumpPciInfo], 0, Qt::AlignLeft);

  // The side column's buttons stand two or three to a row, so that the
  // window fits a 1366x768 screen with About and Exit in view.
  auto* multiple = new QGroupBox(MainDialog::kMultipleGroup, this);
  auto* multipleRows = new QGridLayout(multiple);
  multipleRows->addWidget(commands[Command::Reset], 0, 0);
  multipleRows->addWidget(commands[Command::BdLevel], 0, 1);
  multipleRows->addWidget(commands[Command::EchoServer], 1, 0);
  multipleRows->addWidget(commands[Command::BdLevelEcho], 1, 1);
  echoServerAddress = new QLineEdit(multiple);
  echoServerAddress->setPlaceholderText("xx:xx:xx:xx:xx:xx");
  multipleRows->addWidget(new QLabel("Echo test server:", multiple), 2, 0, 1, 2);
  multipleRows->addWidget(echoServerAddress, 3, 0, 1, 2);

  auto* program = new QGroupBox(MainDialog::kProgramGroup, this);
  auto* programRows = new QHBoxLayout(program);
  for (Command c : {Command::Flash, Command::EEProm, Command::Registers}) programRows->addWidget(commands[c]);

  auto* single = new QGroupBox(MainDialog::kSingleGroup, this);
  auto* singleRows = new QVBoxLayout(single);
  tests = new QListWidget(single);
  tests->setSelectionMode(QAbstractItemView::MultiSelection);
  singleRows->addWidget(tests, 1);
  auto* passRow = new QHBoxLayout;
  passCount = new QSpinBox(single);
  // The spin box only displays form_.passCount; the range of 1 to 100 bounds the value it can
  // show.
  passCount->setRange(1, 100);
  passCount->setValue(static_cast<int>(form_.passCount));
  passCount->setEnabled(false);  // never enabled
  passRow->addWidget(new QLabel("Passes", single));
  passRow->addWidget(passCount);
  passRow->addStretch();
  singleRows->addLayout(passRow);
  singleRows->addWidget(commands[Command::TestSelected]);

  auto* resultsGroup = new QGroupBox(MainDialog::kResultsGroup, this);
  auto* resultsRows = new QVBoxLayout(resultsGroup);
  results = new QListWidget(resultsGroup);
  results->setSelectionMode(QAbstractItemView::SingleSelection);
  resultsRows->addWidget(results);
  progress = new QLabel(resultsGroup);
  resultsRows->addWidget(progress);
  // Stays hidden until a progress report with text arrives through ShowProgress.
  progress->hide();
  for (const std::string& line : form_.Log().Lines()) results->addItem(ResultItem(Q(line)));  // newest first

  resultsToFile = new QCheckBox(MainDialog::kResultsToFile, this);
  resultsToFile->setChecked(form_.Log().resultsToFile);
  clearResults = new QPushButton(MainDialog::kClearResults, this);
  stop = new QPushButton("Stop", this);
  about = new QPushButton(MainDialog::kAbout, this);
  exit = new QPushButton(MainDialog::kExit, this);
  // These buttons give up Enter for the same reason as the command buttons.
  for (QPushButton* button : {clearResults, stop, about, exit}) button->setAutoDefault(false);

  auto* side = new QVBoxLayout;
  auto* sideTop = new QHBoxLayout;
  sideTop->addWidget(commands[Command::StartEchoServer]);
  sideTop->addWidget(commands[Command::SendReceive]);
  side->addLayout(sideTop);
  side->addWidget(multiple);
  side->addWidget(program);
  side->addWidget(commands[Command::CurrentCardSettings]);
  side->addStretch();
  auto* lowerSide = new QVBoxLayout;
  lowerSide->addWidget(single, 1);
  lowerSide->addWidget(resultsToFile);
  auto* lowerButtons = new QGridLayout;
  lowerButtons->addWidget(clearResults, 0, 0);
  lowerButtons->addWidget(stop, 0, 1);
  lowerButtons->addWidget(about, 1, 0);
  lowerButtons->addWidget(exit, 1, 1);
  lowerSide->addLayout(lowerButtons);

  auto* grid = new QGridLayout(this);
  grid->addWidget(cardsGroup, 0, 0);
  grid->addLayout(side, 0, 1);
  grid->addWidget(resultsGroup, 1, 0);
  grid->addLayout(lowerSide, 1, 1);
  // Column 0 and both rows share any extra space, so the side column keeps its natural width.
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(1, 1);

  // Writes straight into the log, so the next appended line follows the new setting.
  connect(resultsToFile, &QCheckBox::toggled, this, [this](bool on) { form_.Log().resultsToFile = on; });
  connect(clearResults, &QPushButton::clicked, this, [this] {
    // The form's log is cleared first, then the displayed list, so the two stay matched.
    form_.Log().Clear();
    results->clear();
  });
  // Only asks the form to stop. The worker ends on its own, and the finished handler in
  // RunInBackground cleans up.
  connect(stop, &QPushButton::clicked, this, [this] { form_.RequestStop(); });
  connect(about, &QPushButton::clicked, this, [this] {
    AboutWindow window(this);
    window.exec();
  });
  // Goes through the reject override, so Exit, like Escape, first waits for a running command to
  // stop.
  connect(exit, &QPushButton::clicked, this, &MainWindow::reject);
  connect(tests, &QListWidget::itemSelectionChanged, this, [this] {
    // While a command runs the list it reads stays as it is.
    if (form_.IsBusy()) {
      ShowTestSelection();
      return;
    }
    // Copies each row's highlight into the form's entries, as far as the shorter of the two lists
    // reaches.
    std::vector<TestListEntry>& entries = form_.TestList();
    for (int i = 0; i < tests->count() && static_cast<size_t>(i) < entries.size(); ++i)
      entries[static_cast<size_t>(i)].selected = tests->item(i)->isSelected();
  });
  connect(tests, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // A double-click while busy is ignored entirely; nothing is selected or run.
    if (form_.IsBusy()) return;
    // The list shows what runs: that entry alone.
    form_.SelectOnlyTest(tests->row(item));
    ShowTestSelection();
    RunInBackground([this] { board_commands::TestSelected(form_); });
  });
  // Moving the selection with the keyboard chooses the boards as a click does:
  // the highlighted rows are the ones the commands act on.
  connect(cards->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // showingSelection_ skips the changes ShowSelection makes itself. selectionSyncQueued_ folds a
    // burst of change signals, such as several from one shift-arrow, into a single queued
    // CardListClicked that runs after the view has settled.
    if (showingSelection_ || selectionSyncQueued_) return;
    selectionSyncQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      selectionSyncQueued_ = false;
      CardListClicked();
    }, Qt::QueuedConnection);
  });

  // A results file that stops taking lines is told in the list.
  form_.Log().noteFileFailures = true;
  // Lines may come from the worker thread; the list is changed on the
  // window's own thread, in the order they were written.
  form_.Log().onAppend = [this](const std::string& line) {
    // Q(line) is evaluated on the writing thread, so the posted call owns its own QString. Called
    // from this thread it runs at once; from the worker it is queued, and calls queued to this
    // object keep their order.
    QMetaObject::invokeMethod(this, [this, text = Q(line)] { AddResult(text); });
  };
  // Posted the same way as onAppend, so removals and additions reach the list in the order the log
  // made them.
  form_.Log().onRemoveTop = [this] { QMetaObject::invokeMethod(this, [this] { RemoveTopResult(); }); };

  // The filter sees the viewport's mouse events; eventFilter turns them into click handling.
  cards->viewport()->installEventFilter(this);
  ShowSelection();
  ShowTestList();
  UpdateEnabling();
  // Runs last, so minimumSizeHint already reflects the filled table and lists.
  FitScreen();
}

void MainWindow::FitScreen() {
  // 1400x800 where the screen has room, else what it has; a title bar and a
  // frame are allowed for, as the window manager adds them outside.
  constexpr int kFrame = 8;
  constexpr int kTitleBar = 32;
  const QRect room = screen()->availableGeometry();
  const QSize least = minimumSizeHint();
  // Example: an available area of 1366 by 728 gives a width of min(1400, 1366 − 16) = 1350 and a
  // height of min(800, 728 − 40) = 688. Either value is raised to the minimum size hint if that is
  // larger.
  const int width = std::max(least.width(), std::min(1400, room.width() - 2 * kFrame));
  const int height = std::max(least.height(), std::min(800, room.height() - kTitleBar - kFrame));
  resize(width, height);
  // Centres the window in the available area, allowing for the frame and the title bar, and never
  // places it above or left of the area's corner.
  move(room.x() + std::max(0, (room.width() - width) / 2 - kFrame), room.y() + std::max(0, (room.height() - height - kTitleBar - kFrame) / 2));
}

// A running worker is stopped and waited for before the window goes away, because its work uses
// form_ and this window. The log callbacks are cleared so that later log lines no longer post to a
// destroyed window.
MainWindow::~MainWindow() {
  if (worker_ != nullptr) {
    form_.RequestStop();
    worker_->wait();
    delete worker_;
    delete busy_;
  }
  form_.Log().onAppend = nullptr;
  form_.Log().onRemoveTop = nullptr;
}

// Column count, headings and widths come from card_list; the cells come from form_.Rows(), which
// needs kColumnCount strings per row.
void MainWindow::BuildCardList() {
  const auto& columns = card_list::Columns();
  cards->setColumnCount(card_list::kColumnCount);
  QStringList headings;
  for (const card_list::Column& column : columns) headings << column.heading;
  cards->setHorizontalHeaderLabels(headings);
  const QFontMetrics metrics(cards->horizontalHeader()->font());
  for (int c = 0; c < card_list::kColumnCount; ++c) {
    // The list's widths, or wider where this font needs it for the heading.
    const int heading = metrics.horizontalAdvance(columns[static_cast<size_t>(c)].heading) + 16;
    // Example: a listed width of 80 and a heading 100 pixels wide give max(80 + 14, 100 + 16) =
    // 116.
    cards->setColumnWidth(c, std::max(columns[static_cast<size_t>(c)].width + 14, heading));
    cards->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  cards->horizontalHeader()->setSectionsClickable(false);  // headers do not sort
  cards->verticalHeader()->hide();
  cards->setSelectionBehavior(QAbstractItemView::SelectRows);
  cards->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  cards->setRowCount(static_cast<int>(form_.Rows().size()));
  for (size_t r = 0; r < form_.Rows().size(); ++r)
    for (int c = 0; c < card_list::kColumnCount; ++c)
      cards->setItem(static_cast<int>(r), c, new QTableWidgetItem(Q(form_.Rows()[r][static_cast<size_t>(c)])));
}

// Handling is queued, so it runs after the view has processed the click and updated its selection.
// The base result is returned, so the viewport still receives every event.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse clicks run the selection logic; the keyboard does not.
  if (watched == cards->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease)
      QMetaObject::invokeMethod(this, [this] { CardListClicked(); }, Qt::QueuedConnection);
    else if (event->type() == QEvent::MouseButtonDblClick)
      QMetaObject::invokeMethod(this, [this] { CardListDoubleClicked(); }, Qt::QueuedConnection);
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindow::CardListClicked() {
  std::set<int> rows;
  // The set removes duplicate rows and sorts them, so the form receives ascending, unique row
  // numbers.
  for (const QModelIndex& index : cards->selectionModel()->selectedRows()) rows.insert(index.row());
  if (!form_.Click(std::vector<int>(rows.begin(), rows.end()))) {
    // Refused while a command or a dialog runs: the highlight goes back to
    // the boards it acts on, and the window is brought up to date once it ends.
    ShowSelection();
    return;
  }
  // Once the form accepts the click it may change the selection, the tests that apply and the
  // enabled commands, so all three are redrawn.
  ShowSelection();
  ShowTestList();
  UpdateEnabling();
}

void MainWindow::CardListDoubleClicked() {
  // The form may refuse the double-click, for example while busy; settings open only if it agrees.
  if (!form_.DoubleClick()) return;
  ShowSelection();
  OpenCardSettings();
}

void MainWindow::ShowSelection() {
  // The previous flag value is restored at the end, so a nested call does not clear a guard that
  // an outer call set.
  const bool outer = showingSelection_;
  showingSelection_ = true;
  QItemSelection selection;
  int current = -1;
  for (size_t r = 0; r < form_.Selection().size(); ++r) {
    if (!form_.Selection()[r]) continue;
    const QModelIndex index = cards->model()->index(static_cast<int>(r), 0);
    selection.select(index, index);
    if (current < 0) current = static_cast<int>(r);
  }
  // ClearAndSelect with Rows replaces the whole highlight with exactly the rows the form marks.
  cards->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The keyboard moves on from the board the commands act on.
  if (current >= 0 && form_.Selection().size() > 0 &&
      std::count(form_.Selection().begin(), form_.Selection().end(), true) == 1)
    cards->selectionModel()->setCurrentIndex(cards->model()->index(current, 0), QItemSelectionModel::NoUpdate);
  showingSelection_ = outer;
}

void MainWindow::ShowTestSelection() {
  // Blocking the signals keeps itemSelectionChanged from writing these highlights back into the
  // form.
  const QSignalBlocker blocker(tests);
  const std::vector<TestListEntry>& entries = form_.TestList();
  for (int i = 0; i < tests->count() && static_cast<size_t>(i) < entries.size(); ++i)
    tests->item(i)->setSelected(entries[static_cast<size_t>(i)].selected);
}

void MainWindow::ShowFormState() {
  ShowSelection();
  ShowTestSelection();
  UpdateEnabling();
}

void MainWindow::ShowTestList() {
  // The list is rebuilt from scratch with signals blocked, so the handler does not see the items
  // while they are being added.
  const QSignalBlocker blocker(tests);
  tests->clear();
  for (const TestListEntry& entry : form_.TestList()) {
    auto* item = new QListWidgetItem(Q(entry.name), tests);
    item->setSelected(entry.selected);
  }
}

void MainWindow::UpdateEnabling() {
  // Each button follows the form's IsEnabled. Stop is the reverse of the card list, the test list
  // and the echo field: it is enabled only while busy.
  for (auto& [command, button] : commands) button->setEnabled(form_.IsEnabled(command));
  const bool busy = form_.IsBusy();
  cards->setEnabled(!busy);
  tests->setEnabled(!busy);
  echoServerAddress->setEnabled(!busy);
  stop->setEnabled(busy);
}

QListWidgetItem* MainWindow::ResultItem(const QString& line) {
  auto* item = new QListWidgetItem(line);
  if (ResultsLog::IsFailureLine(line.toStdString())) {
    // Lines the log classes as failures are shown as dark red text on a pale red background.
    item->setForeground(QColor(0xB0, 0x00, 0x00));
    item->setBackground(QColor(0xFF, 0xE4, 0xE4));
  }
  return item;
}

std::function<void(const std::string&)> MainWindow::ShowProgress() {
  // Told on the worker thread; the label changes on the window's own.
  return [this](const std::string& text) {
    QMetaObject::invokeMethod(this, [this, shown = Q(text)] {
      progress->setText(shown);
      // An empty report hides the label, so a run can clear it.
      progress->setVisible(!shown.isEmpty());
    });
  };
}

// Each new line goes on top, so the list reads newest first.
void MainWindow::AddResult(const QString& line) { results->insertItem(0, ResultItem(line)); }

// takeItem returns null on an empty list, and deleting null does nothing.
void MainWindow::RemoveTopResult() { delete results->takeItem(0); }

void MainWindow::RunInBackground(std::function<void()> work) {
  // Only one worker exists at a time; a second request while one runs is dropped.
  if (worker_ != nullptr) return;
  // The form is marked busy before UpdateEnabling and before the thread starts, so the buttons are
  // already off when the work begins.
  busy_ = new MainDialog::Busy(form_);
  worker_ = QThread::create(std::move(work));
  connect(worker_, &QThread::finished, this, [this] {
    // The finished signal arrives on this thread. wait makes sure the thread has fully returned
    // before it is deleted, and busy_ is released before ShowFormState so the redraw sees an idle
    // form.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    delete busy_;
    busy_ = nullptr;
    progress->hide();
    ShowFormState();
  });
  UpdateEnabling();
  worker_->start();
}

void MainWindow::Run(Command command) {
  // Re-checked here, so a call for a disabled command does nothing, whatever its source.
  if (!form_.IsEnabled(command)) return;
  switch (command) {
    case Command::Reset: RunInBackground([this] { board_commands::Reset(form_); }); break;
    case Command::BdLevel: RunInBackground([this] { SummarisedBdLevel(form_, ShowProgress()); }); break;
    case Command::EchoServer: RunInBackground([this] { board_commands::EchoServer(form_); }); break;
    case Command::BdLevelEcho: {
      // A refused entry shows its message and runs nothing.
      const EchoServerField field = EchoServerField::Read(echoServerAddress->text().toStdString());
      if (field.refused) {
        ShowMessage(this, field.refusal);
        break;
      }
      // Without a server the summary says the echo test was not run.
      RunInBackground([this, server = field.server] { SummarisedBdLevelEcho(form_, server ? &*server : nullptr, ShowProgress()); });
      break;
    }
    case Command::DumpPciInfo: RunInBackground([this] { board_commands::DumpPciInfo(form_); }); break;
    case Command::TestSelected: RunInBackground([this] { board_commands::TestSelected(form_); }); break;
    case Command::Flash: RunFlash(); break;
    case Command::EEProm: OpenEeprom(); break;
    case Command::Registers: OpenRegisters(); break;
    case Command::CurrentCardSettings:
      // MakeCurrent can refuse; when it succeeds the highlight is redrawn before the settings
      // open.
      if (form_.MakeCurrent()) {
        ShowSelection();
        OpenCardSettings();
      }
      break;
    case Command::StartEchoServer: OpenEchoServer(); break;
    case Command::SendReceive: OpenSendReceive(); break;
  }
}

void MainWindow::WithCurrentCard(const std::function<void(PCI_Card&)>& open) {
  // The dialog gets the card current at the click; no command runs meanwhile.
  PCI_Card* card = form_.System().card;
  // Returns without opening anything when there is no current card or the form refuses it.
  if (card == nullptr || form_.CurrentCardRefused()) return;
  {
    // Scoped, so the form is idle again before ShowFormState below.
    MainDialog::Busy busy(form_);
    open(*card);
  }
  // Clicks that came while the dialog was open were refused; the window shows
  // the selection and the enabling as they are now.
  ShowFormState();
}

void MainWindow::OpenEeprom() {
  WithCurrentCard([this](PCI_Card& card) {
    EEPROMDialog dialog(card);
    // Messages raised during Initialise appear over the main window; once the EEPROM window exists
    // they appear over it.
    ShowMessagesOver(this, dialog.messages);
    dialog.choosePort = [this](int port) { return PortSelectWindow::Choose(port, this); };
    dialog.Initialise();
    EepromWindow window(dialog, this);
    ShowMessagesOver(&window, dialog.messages);
    // OK programs as `eeprom program` does: backup first, read back after.
    GuardedEepromOk ok(dialog, card);
    ok.recorder = form_.recorder;
    ok.confirm = [&window](const DialogMessage& question) { return AskQuestion(&window, question); };
    // ok and window both live in this lambda's scope, so the references captured here stay valid
    // throughout exec. The guard's log lines are appended whether or not programming succeeded.
    window.program = [this, &ok] {
      const bool programmed = ok.Run();
      for (const std::string& line : ok.LogLines()) form_.Log().Append(line);
      return programmed;
    };
    window.exec();
  });
}

void MainWindow::OpenRegisters() {
  WithCurrentCard([this](PCI_Card& card) {
    RegistersDialog dialog(card);
    // Start runs before the window is built, as the window reads the started form.
    dialog.Start();
    RegistersWindow window(dialog, this);
    window.exec();
  });
}

void MainWindow::OpenCardSettings() {
  WithCurrentCard([this](PCI_Card& card) {
    CardSettings dialog(card);
    ShowMessagesOver(this, dialog.messages);
    dialog.choosePort = [this](int port) { return PortSelectWindow::Choose(port, this); };
    dialog.Open();
    CardSettingsWindow window(dialog, this);
    window.exec();
  });
}

void MainWindow::OpenEchoServer() {
  WithCurrentCard([this](PCI_Card& card) {
    EchoServerDialog dialog(&card);
    ShowMessagesOver(this, dialog.messages);
    dialog.choosePort = [this](int port) { return PortSelectWindow::Choose(port, this); };
    // If Open fails, no window is shown.
    if (!dialog.Open()) return;
    EchoServerWindow window(dialog, this);
    window.exec();
  });
}

void MainWindow::OpenSendReceive() {
  WithCurrentCard([this](PCI_Card& card) {
    SendRecvDialog dialog(card);
    ShowMessagesOver(this, dialog.messages);
    if (!dialog.Open()) return;
    SendRecvWindow window(dialog, this);
    window.exec();
    // Runs after the window closes, whatever the operator did in it.
    dialog.Close();
  });
}

// The flash command runs on this thread, not the worker, under a scoped Busy; the viewer window
// opens modally from inside command.Run.
void MainWindow::RunFlash() {
  {
    MainDialog::Busy busy(form_);
    FlashCommand command(form_);
    ShowMessagesOver(this, command.messages);
    command.runViewer = [this](FlashViewer& viewer) {
      FlashViewerWindow window(viewer, this);
      window.exec();
    };
    command.Run();
  }
  ShowFormState();
}

void MainWindow::reject() {
  if (worker_ != nullptr) {
    // The command ends at its next test, an echo test at its next step.
    form_.RequestStop();
    // Blocks this thread until the command stops. The thread object is deleted later by the
    // finished handler or the destructor.
    worker_->wait();
  }
  QDialog::reject();
}

}  // namespace gui
