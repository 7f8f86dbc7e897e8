#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/main_dialog.h"

namespace wingui {

// "Orvane Ethernet Diagnostics" over MainDialog, a modeless dialog whose
// owner runs the message loop. Board commands run on a worker thread, so the
// window repaints and its results list grows line by line while they run;
// meanwhile the card list and the commands are refused (the hardware is the
// worker's alone) and "Stop" asks the command to end. Every other dialog opens
// modally for the current card.
class MainWindow {
 public:
  explicit MainWindow(MainDialog& form);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window, shown; null when it cannot be created.
  HWND Create();
  HWND Handle() const { return window_; }
  // Destroyed (Exit, Escape or the close box): the message loop may end.
  bool Closed() const { return closed_; }
  bool IsRunning() const { return worker_.joinable(); }

  // Runs one of the twelve commands as its button does.
  void Run(Command command);

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise();
  void BuildCardList();
  void OnCommand(int id, int code);
  bool OnNotify(const NMHDR& header);
  void CardListClicked();
  void CardListDoubleClicked();
  void TestListChanged();
  void TestListDoubleClicked();
  void ShowSelection();
  void ShowTestList();
  void ShowTestSelection();
  // Selection, test-list selection and enabling as the form has them.
  void ShowFormState();
  void UpdateEnabling();
  void AddResult(const std::string& line);
  void DrawResult(const DRAWITEMSTRUCT& item);
  // Told on the worker thread; the window shows it on its own.
  std::function<void(const std::string&)> ShowProgress();
  // Runs `work` on the worker thread with the form busy.
  void RunInBackground(std::function<void()> work);
  void WorkerFinished();
  // Opens a dialog for the current card, if there is one that may be used.
  void WithCurrentCard(const std::function<void(PCI_Card&)>& open);
  void RunFlash();
  void Close();

  // What the worker thread tells the window: taken on the window's thread,
  // in the order told.
  struct Event {
    enum Kind { kLine, kRemoveTop, kProgress, kFinished } kind;
    std::string text;
  };
  void Post(Event event);
  void TakeEvents();

  MainDialog& form_;
  HWND window_ = nullptr;
  HWND cards_ = nullptr;
  HWND tests_ = nullptr;
  HWND results_ = nullptr;
  std::thread worker_;
  std::unique_ptr<MainDialog::Busy> busy_;
  std::mutex eventsMutex_;
  std::deque<Event> events_;
  bool showingSelection_ = false;  // the window itself is changing the card list's selection
  bool selectionSyncQueued_ = false;
  bool closed_ = false;
};

// Window messages the main window posts to itself.
constexpr UINT kTakeEvents = WM_APP + 1;
constexpr UINT kSyncSelection = WM_APP + 2;
constexpr UINT kDoubleClick = WM_APP + 3;

}  // namespace wingui
