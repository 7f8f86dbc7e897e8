/*
 * Runs the main window as a modeless dialog over MainDialog: the card list, test list and results
 * list show the form's state, and the buttons map to Commands. Long commands run on a single
 * worker thread while the form is held Busy; card dialogs run modally on the window's thread under
 * a Busy of their own. The worker and the results log reach the window only through Post, which
 * queues Events under a mutex and wakes the window with a single kTakeEvents message; TakeEvents
 * then drains them on the window's thread. Card-list changes are deferred through kSyncSelection
 * and handed to the form, which may refuse them, and ShowSelection then puts the highlight back.
 */
#include "wingui/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "app/board_commands.h"
#include "app/echo_server_field.h"
#include "app/flash_command.h"
#include "app/run_summary.h"
#include "pci/pci_system.h"
#include "wingui/about_dialog.h"
#include "wingui/dialogs.h"
#include "wingui/message_box.h"
#include "wingui/resource_ids.h"
#include "wingui/text.h"

namespace wingui {

namespace {

// OnCommand and UpdateEnabling both go through kCommandButtons, so a command listed here gets its
// click and its enabling together.
struct CommandButton {
  Command command;
  int id;
};
constexpr CommandButton kCommandButtons[] = {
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

// Failures stand out in the results list.
constexpr COLORREF kFailureText = RGB(0xB0, 0x00, 0x00);
// Used only for unselected lines; the selection colours win over the failure colours.
constexpr COLORREF kFailureBackground = RGB(0xFF, 0xE4, 0xE4);

// Measures in the control's own font, selected into its DC and put back before the DC is released,
// rather than in the DC's default font.
int TextWidth(HWND control, const std::wstring& text) {
  const HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

}  // namespace

MainWindow::MainWindow(MainDialog& form) : form_(form) {}

// A running worker is stopped and joined before busy_ is released, and the log callbacks are
// cleared so that later lines do not post to a window that is gone.
MainWindow::~MainWindow() {
  if (worker_.joinable()) {
    form_.RequestStop();
    worker_.join();
  }
  busy_.reset();
  form_.Log().onAppend = nullptr;
  form_.Log().onRemoveTop = nullptr;
  if (window_ != nullptr) DestroyWindow(window_);
}

HWND MainWindow::Create() {
  // The list view's class, from the common controls the manifest names.
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  // Modeless: the dialog returns at once, and `this` reaches WM_INITDIALOG as lParam. On failure
  // null is returned and nothing is shown.
  const HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, Procedure,
                                         reinterpret_cast<LPARAM>(this));
  if (window != nullptr) ShowWindow(window, SW_SHOW);
  return window;
}

INT_PTR CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<MainWindow*>(lParam);
    // window_ is set before Initialise, which uses it to find every control.
    self->window_ = window;
    self->Initialise();
    return TRUE;
  }
  if (message == WM_MEASUREITEM) {
    // Asked while the results list is created, before WM_INITDIALOG: a line
    // is as high as the dialog's font needs.
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    const HDC dc = GetDC(window);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    // Two pixels above the font's height, leaving room around the text in DrawResult.
    item->itemHeight = static_cast<UINT>(metrics.tmHeight + 2);
    return TRUE;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  // Any other message that comes before WM_INITDIALOG gets the default handling.
  if (self == nullptr) return FALSE;
  return self->Handle(message, wParam, lParam);
}

INT_PTR MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lParam)) ? TRUE : FALSE;
    case WM_DRAWITEM:
      // Only the results list is owner-drawn here; other owner-drawn controls get the default
      // handling.
      if (wParam != IDC_RESULTS) return FALSE;
      DrawResult(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_CLOSE:
      Close();
      return TRUE;
    case kTakeEvents:
      TakeEvents();
      return TRUE;
    case kSyncSelection:
      // The flag is cleared before CardListClicked, so a change made during it can queue another
      // sync.
      selectionSyncQueued_ = false;
      CardListClicked();
      return TRUE;
    case kDoubleClick:
      CardListDoubleClicked();
      return TRUE;
    case WM_NCDESTROY:
      // No worker runs any more (Close waited for it): lines now only go to
      // the log.
      form_.Log().onAppend = nullptr;
      form_.Log().onRemoveTop = nullptr;
      window_ = nullptr;
      // closed_ records that the window is gone.
      closed_ = true;
      return FALSE;
  }
  return FALSE;
}

void MainWindow::Initialise() {
  cards_ = GetDlgItem(window_, IDC_CARD_LIST);
  tests_ = GetDlgItem(window_, IDC_TEST_LIST);
  results_ = GetDlgItem(window_, IDC_RESULTS);
  BuildCardList();
  SetControlText(window_, IDC_PASS_COUNT, std::to_string(form_.passCount));
  CheckDlgButton(window_, IDC_RESULTS_TO_FILE, form_.Log().resultsToFile ? BST_CHECKED : BST_UNCHECKED);
  SendDlgItemMessageW(window_, IDC_ECHO_ADDRESS, EM_SETCUEBANNER, TRUE,
                      reinterpret_cast<LPARAM>(L"xx:xx:xx:xx:xx:xx"));
  // Lines the scan wrote, oldest first, so that the newest ends on top.
  const auto& lines = form_.Log().Lines();
  // AddResult inserts at index 0, so walking Lines() back to front leaves the list in Lines()'s
  // own order: [a, b, c] is inserted c, b, a, and a ends on top.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) AddResult(*line);

  // A results file that stops taking lines is told in the list.
  form_.Log().noteFileFailures = true;
  // Lines may come from the worker thread; the list changes on the window's
  // own thread, in the order they were written.
  form_.Log().onAppend = [this](const std::string& line) { Post({Event::kLine, line}); };
  // kRemoveTop deletes index 0 in TakeEvents, the row at the top of the list.
  form_.Log().onRemoveTop = [this] { Post({Event::kRemoveTop, {}}); };

  ShowSelection();
  ShowTestList();
  UpdateEnabling();
}

void MainWindow::BuildCardList() {
  ListView_SetExtendedListViewStyle(cards_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  const auto& columns = card_list::Columns();
  for (int c = 0; c < card_list::kColumnCount; ++c) {
    const card_list::Column& column = columns[static_cast<size_t>(c)];
    std::wstring heading = Wide(column.heading);
    LVCOLUMNW lv{};
    lv.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    lv.fmt = LVCFMT_LEFT;
    // The list's widths, or wider where this font needs it for the heading.
    lv.cx = std::max(column.width + 14, TextWidth(cards_, heading) + 16);
    lv.pszText = heading.data();
    ListView_InsertColumn(cards_, c, &lv);
  }
  const auto& rows = form_.Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < card_list::kColumnCount; ++c) {
      std::wstring text = Wide(rows[r][static_cast<size_t>(c)]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.iSubItem = c;
      item.pszText = text.data();
      // Column 0 creates the row; the other columns set its subitems.
      if (c == 0)
        ListView_InsertItem(cards_, &item);
      else
        ListView_SetItem(cards_, &item);
    }
  }
}

void MainWindow::OnCommand(int id, int code) {
  // Command buttons act only on BN_CLICKED; their other notifications fall to the switch, where
  // nothing matches them.
  for (const CommandButton& button : kCommandButtons)
    if (button.id == id && code == BN_CLICKED) {
      Run(button.command);
      return;
    }
  switch (id) {
    case IDC_TEST_LIST:
      if (code == LBN_SELCHANGE) TestListChanged();
      if (code == LBN_DBLCLK) TestListDoubleClicked();
      break;
    case IDC_RESULTS_TO_FILE:
      if (code == BN_CLICKED) form_.Log().resultsToFile = IsDlgButtonChecked(window_, IDC_RESULTS_TO_FILE) == BST_CHECKED;
      break;
    case IDC_CLEAR_RESULTS:
      if (code == BN_CLICKED) {
        form_.Log().Clear();
        // The horizontal extent goes back to zero as well, since AddResult only ever widens it.
        SendMessageW(results_, LB_RESETCONTENT, 0, 0);
        SendMessageW(results_, LB_SETHORIZONTALEXTENT, 0, 0);
      }
      break;
    case IDC_STOP:
      // Only a request: the worker ends at its next check, and WorkerFinished does the rest.
      if (code == BN_CLICKED) form_.RequestStop();
      break;
    case IDC_ABOUT:
      if (code == BN_CLICKED) ShowAboutDialog(window_);
      break;
    case IDCANCEL:  // Exit, and Escape
      Close();
      break;
  }
}

bool MainWindow::OnNotify(const NMHDR& header) {
  if (header.idFrom != IDC_CARD_LIST) return false;
  // At most one kSyncSelection waits at a time. The several LVN_ITEMCHANGED a click sends (a
  // deselect per row, then a select) collapse into one CardListClicked, which reads the highlight
  // after all of them.
  const auto queueSync = [this] {
    if (selectionSyncQueued_) return;
    selectionSyncQueued_ = true;
    PostMessageW(window_, kSyncSelection, 0, 0);
  };
  switch (header.code) {
    case LVN_ITEMCHANGED: {
      // The mouse and the keyboard alike: the highlighted rows are the ones
      // the commands act on.
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Changes that ShowSelection makes itself are skipped, as are changes that do not touch the
      // selected state.
      if (!showingSelection_ && (change.uChanged & LVIF_STATE) != 0 &&
          ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0)
        queueSync();
      return true;
    }
    case NM_CLICK:  // a click on the one selected row runs the selection logic too
      queueSync();
      return true;
    case NM_DBLCLK:
      // Posted after any sync already queued, so the form has the double-clicked selection before
      // DoubleClick runs.
      PostMessageW(window_, kDoubleClick, 0, 0);
      return true;
  }
  return false;
}

void MainWindow::CardListClicked() {
  std::vector<int> rows;
  // Collects every highlighted row, in ascending order.
  for (int row = ListView_GetNextItem(cards_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(cards_, row, LVNI_SELECTED))
    rows.push_back(row);
  // The form may refuse the rows.
  const bool taken = form_.Click(rows);
  // Refused while a command or a dialog runs: the highlight goes back to the
  // boards it acts on, and the window is brought up to date once it ends.
  ShowSelection();
  if (!taken) return;
  ShowTestList();
  UpdateEnabling();
}

void MainWindow::CardListDoubleClicked() {
  // A refused double click opens nothing.
  if (!form_.DoubleClick()) return;
  ShowSelection();
  WithCurrentCard([this](PCI_Card& card) { ShowCardSettingsDialog(window_, card); });
}

void MainWindow::TestListChanged() {
  // While a command runs the list it reads stays as it is.
  if (form_.IsBusy()) {
    ShowTestSelection();
    return;
  }
  std::vector<TestListEntry>& entries = form_.TestList();
  // The list box holds the entries in the order ShowTestList added them, so index i is entry i.
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i].selected = SendMessageW(tests_, LB_GETSEL, i, 0) > 0;
}

void MainWindow::TestListDoubleClicked() {
  if (form_.IsBusy()) return;
  // The list shows what runs: that entry alone.
  form_.SelectOnlyTest(static_cast<int>(SendMessageW(tests_, LB_GETCARETINDEX, 0, 0)));
  ShowTestSelection();
  // RunInBackground drops the request if a worker is already running.
  RunInBackground([this] { board_commands::TestSelected(form_); });
}

void MainWindow::ShowSelection() {
  // The flag is saved and restored, so a nested call leaves it as it found it.
  const bool outer = showingSelection_;
  showingSelection_ = true;
  const std::vector<bool>& selected = form_.Selection();
  const auto count = std::count(selected.begin(), selected.end(), true);
  for (size_t r = 0; r < selected.size(); ++r) {
    ListView_SetItemState(cards_, static_cast<int>(r), selected[r] ? LVIS_SELECTED : 0, LVIS_SELECTED);
    // The keyboard moves on from the board the commands act on.
    if (count == 1 && selected[r]) ListView_SetItemState(cards_, static_cast<int>(r), LVIS_FOCUSED, LVIS_FOCUSED);
  }
  showingSelection_ = outer;
}

void MainWindow::ShowTestList() {
  SendMessageW(tests_, LB_RESETCONTENT, 0, 0);
  for (const TestListEntry& entry : form_.TestList())
    SendMessageW(tests_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry.name).c_str()));
  ShowTestSelection();
}

void MainWindow::ShowTestSelection() {
  const std::vector<TestListEntry>& entries = form_.TestList();
  for (size_t i = 0; i < entries.size(); ++i)
    SendMessageW(tests_, LB_SETSEL, entries[i].selected ? TRUE : FALSE, static_cast<LPARAM>(i));
}

void MainWindow::ShowFormState() {
  ShowSelection();
  ShowTestSelection();
  UpdateEnabling();
}

void MainWindow::UpdateEnabling() {
  for (const CommandButton& button : kCommandButtons)
    EnableWindow(GetDlgItem(window_, button.id), form_.IsEnabled(button.command) ? TRUE : FALSE);
  const BOOL idle = form_.IsBusy() ? FALSE : TRUE;
  EnableWindow(cards_, idle);
  EnableWindow(tests_, idle);
  EnableWindow(GetDlgItem(window_, IDC_ECHO_ADDRESS), idle);
  // Stop is enabled only while busy, the lists and echo field only while idle.
  EnableWindow(GetDlgItem(window_, IDC_STOP), !idle);
  // The keyboard is not left on a control that no longer takes it.
  const HWND focus = GetFocus();
  // When the focus is nowhere, or on a disabled child, it moves to the card list when idle and to
  // Stop when busy; WM_NEXTDLGCTL with TRUE takes wParam as that control's handle.
  if (focus == nullptr || (GetParent(focus) == window_ && !IsWindowEnabled(focus)))
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window_, idle ? IDC_CARD_LIST : IDC_STOP)),
                 TRUE);
}

void MainWindow::AddResult(const std::string& line) {
  const std::wstring text = Wide(line);
  // Index 0: the newest line goes on top.
  SendMessageW(results_, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Long lines (a register dump's) can be scrolled to.
  const int width = TextWidth(results_, text) + 8;
  if (width > static_cast<int>(SendMessageW(results_, LB_GETHORIZONTALEXTENT, 0, 0)))
    SendMessageW(results_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
}

void MainWindow::DrawResult(const DRAWITEMSTRUCT& item) {
  // itemID is -1 when the list is empty and only the focus is drawn.
  if (item.itemID == static_cast<UINT>(-1)) return;
  const auto length = SendMessageW(results_, LB_GETTEXTLEN, item.itemID, 0);
  // One extra character for the terminating null that LB_GETTEXT writes, cut off again below; an
  // LB_ERR length is taken as 0.
  std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  SendMessageW(results_, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  // Whether a line is a failure is worked out from its text on each paint.
  const bool failure = ResultsLog::IsFailureLine(Narrow(text));
  COLORREF background = GetSysColor(COLOR_WINDOW);
  COLORREF foreground = GetSysColor(COLOR_WINDOWTEXT);
  if (selected) {
    background = GetSysColor(COLOR_HIGHLIGHT);
    foreground = GetSysColor(COLOR_HIGHLIGHTTEXT);
  } else if (failure) {
    background = kFailureBackground;
    foreground = kFailureText;
  }
  const HBRUSH brush = CreateSolidBrush(background);
  FillRect(item.hDC, &item.rcItem, brush);
  DeleteObject(brush);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, foreground);
  RECT bounds = item.rcItem;
  bounds.left += 2;
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &bounds, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(item.hDC, &item.rcItem);
}

void MainWindow::Post(Event event) {
  // One wake-up waits in the queue at a time, however many lines a command
  // writes (a register dump writes thousands): the queue never fills up.
  bool wake = false;
  {
    const std::lock_guard lock(eventsMutex_);
    // A wake-up is posted only when the queue was empty before this push: three lines posted
    // before the window runs make one kTakeEvents, and TakeEvents takes all three.
    wake = events_.empty();
    events_.push_back(std::move(event));
  }
  if (wake) PostMessageW(window_, kTakeEvents, 0, 0);
}

void MainWindow::TakeEvents() {
  std::deque<Event> events;
  {
    const std::lock_guard lock(eventsMutex_);
    // The queue is swapped out under the lock and handled outside it, so workers do not wait while
    // the window draws; a Post made meanwhile finds the queue empty and posts a new wake-up.
    events.swap(events_);
  }
  for (const Event& event : events) {
    switch (event.kind) {
      case Event::kLine:
        AddResult(event.text);
        break;
      case Event::kRemoveTop:
        SendMessageW(results_, LB_DELETESTRING, 0, 0);
        break;
      case Event::kProgress:
        SetControlText(window_, IDC_PROGRESS, event.text);
        // Empty progress text hides the field.
        ShowWindow(GetDlgItem(window_, IDC_PROGRESS), event.text.empty() ? SW_HIDE : SW_SHOW);
        break;
      case Event::kFinished:
        WorkerFinished();
        break;
    }
  }
}

std::function<void(const std::string&)> MainWindow::ShowProgress() {
  return [this](const std::string& text) { Post({Event::kProgress, text}); };
}

void MainWindow::RunInBackground(std::function<void()> work) {
  // One worker at a time: worker_ stays joinable until WorkerFinished joins it, even after its
  // work has returned.
  if (worker_.joinable()) return;
  // busy_ lasts from here until WorkerFinished, not just until the thread ends.
  busy_ = std::make_unique<MainDialog::Busy>(form_);
  worker_ = std::thread([this, work = std::move(work)] {
    work();
    // kFinished goes through the same queue after the work, so it is handled after every line the
    // work wrote.
    Post({Event::kFinished, {}});
  });
  UpdateEnabling();
}

void MainWindow::WorkerFinished() {
  // The thread's last step was the Post, so the join returns at once.
  worker_.join();
  busy_.reset();
  ShowWindow(GetDlgItem(window_, IDC_PROGRESS), SW_HIDE);
  ShowFormState();
}

void MainWindow::Run(Command command) {
  // A command that is disabled in the form is ignored even if its click still arrives.
  if (!form_.IsEnabled(command)) return;
  switch (command) {
    case Command::Reset: RunInBackground([this] { board_commands::Reset(form_); }); break;
    case Command::BdLevel: RunInBackground([this] { SummarisedBdLevel(form_, ShowProgress()); }); break;
    case Command::EchoServer: RunInBackground([this] { board_commands::EchoServer(form_); }); break;
    case Command::BdLevelEcho: {
      // The echo address is read on the window's thread before the worker starts; a refused field
      // shows its box, and nothing runs.
      const EchoServerField field = EchoServerField::Read(ControlText(window_, IDC_ECHO_ADDRESS));
      if (field.refused) {
        ShowMessage(window_, field.refusal);
        break;
      }
      // Without a server the summary says the echo test was not run.
      RunInBackground([this, server = field.server] {
        // `field` lives only in this function, so the lambda takes its own copy of `server`.
        SummarisedBdLevelEcho(form_, server ? &*server : nullptr, ShowProgress());
      });
      break;
    }
    case Command::DumpPciInfo: RunInBackground([this] { board_commands::DumpPciInfo(form_); }); break;
    case Command::TestSelected: RunInBackground([this] { board_commands::TestSelected(form_); }); break;
    case Command::Flash: RunFlash(); break;
    case Command::EEProm:
      WithCurrentCard([this](PCI_Card& card) { ShowEepromDialog(window_, form_, card); });
      break;
    case Command::Registers:
      WithCurrentCard([this](PCI_Card& card) { ShowRegistersDialog(window_, card); });
      break;
    case Command::CurrentCardSettings:
      // MakeCurrent may refuse, and then the settings dialog does not open.
      if (form_.MakeCurrent()) {
        ShowSelection();
        WithCurrentCard([this](PCI_Card& card) { ShowCardSettingsDialog(window_, card); });
      }
      break;
    case Command::StartEchoServer:
      WithCurrentCard([this](PCI_Card& card) { ShowEchoServerDialog(window_, card); });
      break;
    case Command::SendReceive:
      WithCurrentCard([this](PCI_Card& card) { ShowSendReceiveDialog(window_, card); });
      break;
  }
}

void MainWindow::WithCurrentCard(const std::function<void(PCI_Card&)>& open) {
  // The dialog gets the card current at the click; no command runs meanwhile.
  PCI_Card* card = form_.System().card;
  // With no card or a refused current card, nothing opens.
  if (card == nullptr || form_.CurrentCardRefused()) return;
  {
    // Busy is held only while the dialog runs and is let go before ShowFormState, so the enabling
    // shown is the idle one.
    const MainDialog::Busy busy(form_);
    open(*card);
  }
  // Clicks that came while the dialog was open were refused; the window shows
  // the selection and the enabling as they are now.
  ShowFormState();
}

void MainWindow::RunFlash() {
  {
    // Flash runs on the window's thread under Busy; its messages go over the main window, and the
    // viewer opens from inside Run.
    const MainDialog::Busy busy(form_);
    FlashCommand command(form_);
    ShowMessagesOver(window_, command.messages);
    command.runViewer = [this](FlashViewer& viewer) { ShowFlashViewerDialog(window_, viewer); };
    command.Run();
  }
  ShowFormState();
}

void MainWindow::Close() {
  // The window waits here for the worker, answering nothing until it ends.
  if (worker_.joinable()) {
    // The command ends at its next test, an echo test at its next step.
    form_.RequestStop();
    worker_.join();
    busy_.reset();
  }
  // DestroyWindow leads to WM_NCDESTROY, which unhooks the log and marks the window closed.
  DestroyWindow(window_);
}

}  // namespace wingui
