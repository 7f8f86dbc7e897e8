// "Send/Receive Packets" over SendRecvDialog: sending and receiving run on a
// thread of its own while the window is shown; the window shows the frames
// received, the counts and the throughput a few times a second, and every
// button answers meanwhile ("Stop" included). "View Packet" dumps the chosen
// frame.
#include <memory>
#include <vector>

#include "app/send_recv_dialog.h"
#include "wingui/control_text.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/fixed_font.h"
#include "wingui/form_poller.h"
#include "wingui/message_box.h"
#include "wingui/send_recv_ids.h"
#include "wingui/text.h"

namespace wingui {

namespace {

// Passed to each form.Poll call that the poller makes.
constexpr uint64_t kSliceMicros = 5000;
// While nothing is sent and nothing arrives the card is looked at every few
// milliseconds instead of without pause, so an idle window holds no processor.
constexpr int kIdleMilliseconds = 5;
// The display refresh: every 100 ms this timer calls ShowState, which is the "few times a second"
// of the header.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT kShowMilliseconds = 100;
// Posted when the focus has left an address edit for another control.
constexpr UINT kLeftAddress = WM_APP + 1;

// Per-window state, owned by RunSendRecvWindow's stack frame and reached through DWLP_USER; the
// poller is created in WM_INITDIALOG, so it stays null until then.
struct SendRecvWindow {
  SendRecvDialog& form;
  std::unique_ptr<FormPoller> poller;
  std::unique_ptr<FixedFont> font;
  uint64_t listed = 0;  // frames received that the list has taken
};

void ShowFields(HWND window, const SendRecvDialog& form) {
  SetControlText(window, IDC_SEND_DESTINATION, form.destinationText);
  SetControlText(window, IDC_SEND_SOURCE, form.sourceText);
  SetControlText(window, IDC_SEND_PACKET_SIZE, form.packetSizeText);
  SetControlText(window, IDC_SEND_COUNT, form.countText);
  SetControlText(window, IDC_SEND_PATTERN, form.patternText);
  const int payload = form.payload == PayloadKind::Random     ? IDC_SEND_RANDOM
                      : form.payload == PayloadKind::Specific ? IDC_SEND_SPECIFIC
                                                              : IDC_SEND_INCREMENTING;
  // CheckRadioButton checks the payload's button and clears the other buttons whose IDs lie
  // between the two bounds; Incrementing is the fallback for any other kind.
  CheckRadioButton(window, IDC_SEND_INCREMENTING, IDC_SEND_RANDOM, payload);
}

void TakeControls(HWND window, SendRecvDialog& form) {
  form.destinationText = ControlText(window, IDC_SEND_DESTINATION);
  form.sourceText = ControlText(window, IDC_SEND_SOURCE);
  form.packetSizeText = ControlText(window, IDC_SEND_PACKET_SIZE);
  form.countText = ControlText(window, IDC_SEND_COUNT);
  form.patternText = ControlText(window, IDC_SEND_PATTERN);
  // Random wins over Specific if both read as checked; with neither checked, the payload is
  // Incrementing.
  form.payload = IsDlgButtonChecked(window, IDC_SEND_RANDOM) == BST_CHECKED     ? PayloadKind::Random
                 : IsDlgButtonChecked(window, IDC_SEND_SPECIFIC) == BST_CHECKED ? PayloadKind::Specific
                                                                               : PayloadKind::Incrementing;
}

void ShowState(HWND window, SendRecvWindow& state) {
  const HWND list = GetDlgItem(window, IDC_SEND_RECEIVED);
  SendRecvDialog::ListUpdate update;
  std::string throughput, sent, received;
  bool sending = false;
  // The list's current row count goes to UpdateList, together with listed, which UpdateList is
  // given by address.
  const auto shown = static_cast<size_t>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  // Everything the form answers is copied out inside Read, and the controls are touched only
  // afterwards, outside it.
  state.poller->Read([&] {
    update = state.form.UpdateList(&state.listed, shown);
    throughput = state.form.ThroughputText();
    sent = state.form.SentText();
    received = state.form.ReceivedText();
    sending = state.form.Sending();
  });
  if (!update.append.empty() || update.dropFromTop > 0) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    // New rows go at the bottom before the oldest are deleted from index 0; each wide temporary
    // lives through its SendMessageW call.
    for (const std::string& line : update.append)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(line).c_str()));
    for (size_t i = 0; i < update.dropFromTop; ++i) SendMessageW(list, LB_DELETESTRING, 0, 0);
    if (!update.append.empty()) {
      const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
      // count - 1 is the newest row; when nothing was appended, the scroll position is left alone.
      SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);  // the newest in view
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
  SetControlTextIfChanged(window, IDC_SEND_THROUGHPUT, throughput);
  SetControlTextIfChanged(window, IDC_SEND_SENT_COUNT, sent);
  SetControlTextIfChanged(window, IDC_SEND_RECEIVED_COUNT, received);
  // Stop is usable only while the form reports sending.
  EnableWindow(GetDlgItem(window, IDC_SEND_STOP), sending);
}

struct ViewPacketWindow {
  // Refers to the caller's dump string, which lives until the modal box returns.
  const std::string& dump;
  std::unique_ptr<FixedFont> font;
};

INT_PTR CALLBACK ViewPacketProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The state isn't kept in DWLP_USER, since only WM_INITDIALOG needs it; the font stays owned
      // by the caller's ViewPacketWindow until after the box closes.
      auto* state = reinterpret_cast<ViewPacketWindow*>(lParam);
      state->font = std::make_unique<FixedFont>(window);
      state->font->SetOn(GetDlgItem(window, IDC_VIEW_PACKET_DUMP));
      SetControlText(window, IDC_VIEW_PACKET_DUMP, state->dump);
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDOK);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void ViewPacket(HWND window, SendRecvWindow& state) {
  // LB_GETCURSEL answers LB_ERR (-1) when no row is selected; the row goes to the form as it is.
  const int row = static_cast<int>(SendDlgItemMessageW(window, IDC_SEND_RECEIVED, LB_GETCURSEL, 0, 0));
  std::vector<std::string> lines;
  state.poller->Read([&] { lines = state.form.ViewPacket(row); });
  // An empty answer opens no window.
  if (lines.empty()) return;
  std::string dump;
  // A multiline edit control breaks lines only at CR LF pairs.
  for (const std::string& line : lines) dump += line + "\r\n";
  ViewPacketWindow view{dump, nullptr};
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_VIEW_PACKET), window, ViewPacketProc,
                  reinterpret_cast<LPARAM>(&view));
}

INT_PTR CALLBACK SendRecvProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<SendRecvWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      state = reinterpret_cast<SendRecvWindow*>(lParam);
      SendRecvDialog& form = state->form;
      ShowMessagesOver(window, form.messages);
      state->font = std::make_unique<FixedFont>(window);
      state->font->SetOn(GetDlgItem(window, IDC_SEND_RECEIVED));
      state->font->SetOn(GetDlgItem(window, IDC_SEND_LIST_HEADING));
      state->font->SetOn(GetDlgItem(window, IDC_SEND_PATTERN));
      SetControlText(window, IDC_SEND_LIST_HEADING, SendRecvDialog::kListHeading);
      ShowFields(window, form);
      // The poller's function polls for one slice and answers true when Poll does or while
      // sending; it captures the form, which outlives the window.
      state->poller = std::make_unique<FormPoller>(
          [&form] { return form.Poll(kSliceMicros) || form.Sending(); }, kIdleMilliseconds);
      // Shown once straight away, so the window doesn't open blank for the first 100 ms.
      ShowState(window, *state);
      SetTimer(window, kShowTimer, kShowMilliseconds, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kShowTimer) ShowState(window, *state);
      return TRUE;
    case kLeftAddress:
      // wParam carries the ID of the edit that was left, as posted below; the typed fields are
      // taken into the form first.
      TakeControls(window, state->form);
      state->poller->Call(
          [&] {
            if (wParam == IDC_SEND_DESTINATION)
              state->form.LeaveDestination();
            else
              state->form.LeaveSource();
          },
          state->form.messages, window);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      switch (id) {
        case IDC_SEND_DESTINATION:
        case IDC_SEND_SOURCE:
          // Leaving for another control of the window checks the size and the
          // address; the focus taken by a message box or another window is not
          // a leave. Checked once the focus has moved.
          if (HIWORD(wParam) == EN_KILLFOCUS) {
            const HWND focus = GetFocus();
            // Posting defers the leave handling, and any message box it raises, until this
            // notification has returned.
            if (focus != nullptr && IsChild(window, focus)) PostMessageW(window, kLeftAddress, id, 0);
          }
          return TRUE;
        case IDC_SEND_SEND_COUNT:
        case IDC_SEND_CONTINUOUS:
          TakeControls(window, state->form);
          state->poller->Call(
              [&] {
                if (id == IDC_SEND_SEND_COUNT)
                  state->form.SendCount();
                else
                  state->form.Continuous();
              },
              state->form.messages, window);
          // Shown at once, so the counts and the Stop button follow the click without waiting for
          // the timer.
          ShowState(window, *state);
          return TRUE;
        case IDC_SEND_STOP:
          state->poller->Call([&] { state->form.Stop(); }, state->form.messages, window);
          ShowState(window, *state);
          return TRUE;
        case IDC_SEND_VIEW_PACKET:
          ViewPacket(window, *state);
          return TRUE;
        case IDC_SEND_CLEAR_LIST:
          state->poller->Call([&] { state->form.ClearList(); }, state->form.messages, window);
          // The form's list and the list box are cleared together.
          SendDlgItemMessageW(window, IDC_SEND_RECEIVED, LB_RESETCONTENT, 0, 0);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          // Both keys end with IDOK, after the show timer and the poller are stopped.
          KillTimer(window, kShowTimer);
          state->poller->Stop();
          EndDialog(window, IDOK);
          return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

}  // namespace

void RunSendRecvWindow(HWND owner, SendRecvDialog& form) {
  SendRecvWindow state{form, nullptr, nullptr};
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_SEND_RECV), owner, SendRecvProc,
                  reinterpret_cast<LPARAM>(&state));
  // Stops the poller, if WM_INITDIALOG made one, before state goes out of scope.
  if (state.poller) state.poller->Stop();
}

void ShowSendReceiveDialog(HWND owner, PCI_Card& card) {
  SendRecvDialog form(card);
  // Messages from Open are shown over the owner; WM_INITDIALOG points them at the dialog once it
  // exists.
  ShowMessagesOver(owner, form.messages);
  if (!form.Open()) return;  // the box said why; no dialog
  RunSendRecvWindow(owner, form);
  // Close runs only after an Open that succeeded, and only once the window has closed.
  form.Close();
}

}  // namespace wingui
