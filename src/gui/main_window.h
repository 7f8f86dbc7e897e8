#pragma once
#include <QDialog>
#include <functional>
#include <map>

#include "app/main_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QThread;
class PCI_Card;

namespace gui {

// "Orvane Ethernet Diagnostics" over MainDialog. Board commands run on a
// worker thread, so the window repaints and its results list grows line by
// line while they run; meanwhile the card list and the commands are refused
// (the hardware is the worker's alone) and "Stop" asks the command to end.
// Every other dialog opens modally for the current card.
class MainWindow : public QDialog {
 public:
  explicit MainWindow(MainDialog& form, QWidget* parent = nullptr);
  ~MainWindow() override;

  QTableWidget* cards;
  std::map<Command, QPushButton*> commands;
  QListWidget* tests;
  QSpinBox* passCount;
  QListWidget* results;
  QCheckBox* resultsToFile;
  QPushButton* clearResults;
  QPushButton* about;
  QPushButton* exit;
  // Beyond the original window: the echo server that "BD Level + Echo" runs
  // each board's echo test against (none when empty), and "Stop".
  QLineEdit* echoServerAddress;
  QPushButton* stop;
  // Under the results: how far a running echo test has got.
  QLabel* progress;

  bool IsRunning() const { return worker_ != nullptr; }
  // Runs one of the twelve commands as its button does.
  void Run(Command command);

  void reject() override;  // Exit and Escape: a running command is stopped first

 private:
  // Opens at 1400x800, or at what the screen it opens on has room for.
  void FitScreen();
  void BuildCardList();
  void CardListClicked();
  void CardListDoubleClicked();
  void ShowSelection();
  void ShowTestList();
  void ShowTestSelection();
  // Selection, test-list selection and enabling as the form has them.
  void ShowFormState();
  void UpdateEnabling();
  // A results-list line, failures highlighted.
  static QListWidgetItem* ResultItem(const QString& line);
  void AddResult(const QString& line);
  // The progress report a run is given: shown under the results.
  std::function<void(const std::string&)> ShowProgress();
  void RemoveTopResult();
  // Runs `work` on the worker thread with the window busy.
  void RunInBackground(std::function<void()> work);
  // Opens a dialog for the current card, if there is one.
  void WithCurrentCard(const std::function<void(PCI_Card&)>& open);
  void OpenEeprom();
  void OpenRegisters();
  void OpenCardSettings();
  void OpenEchoServer();
  void OpenSendReceive();
  void RunFlash();
  bool eventFilter(QObject* watched, QEvent* event) override;

  MainDialog& form_;
  QThread* worker_ = nullptr;
  MainDialog::Busy* busy_ = nullptr;
  bool showingSelection_ = false;    // the window itself is changing the card list's selection
  bool selectionSyncQueued_ = false;
};

}  // namespace gui
