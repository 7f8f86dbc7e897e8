// "Echo Server" over EchoServerDialog: the echo loop runs on a thread of its
// own while the window is shown; the window shows the address and counters
// a few times a second, and "Done" ends the loop and closes the engine.
#include <memory>

#include "app/echo_server_dialog.h"
#include "wingui/control_text.h"
#include "wingui/dialog_windows.h"
#include "wingui/dialogs.h"
#include "wingui/echo_server_ids.h"
#include "wingui/form_poller.h"
#include "wingui/message_box.h"
#include "wingui/text.h"

namespace wingui {

namespace {

constexpr uint64_t kSliceMicros = 5000;
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT kShowMilliseconds = 200;

struct EchoServerWindow {
  EchoServerDialog& form;
  std::unique_ptr<FormPoller> poller;
};

void ShowFields(HWND window, EchoServerWindow& state) {
  std::string address, packets, bytes, throughput;
  state.poller->Read([&] {
    address = state.form.AddressText();
    packets = state.form.PacketsText();
    bytes = state.form.BytesText();
    throughput = state.form.ThroughputText();
  });
  SetControlTextIfChanged(window, IDC_ECHO_SERVER_ADDRESS, address);
  SetControlTextIfChanged(window, IDC_ECHO_SERVER_PACKETS, packets);
  SetControlTextIfChanged(window, IDC_ECHO_SERVER_BYTES, bytes);
  SetControlTextIfChanged(window, IDC_ECHO_SERVER_THROUGHPUT, throughput);
}

INT_PTR CALLBACK EchoServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<EchoServerWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      state = reinterpret_cast<EchoServerWindow*>(lParam);
      EchoServerDialog& form = state->form;
      // The loop rests a millisecond only when nothing came in its slice, so
      // that an idle server does not hold a processor.
      state->poller = std::make_unique<FormPoller>(
          [&form] {
            const int64_t before = form.Server().packetsEchoed;
            form.Poll(kSliceMicros);
            return form.Server().packetsEchoed != before;
          },
          1);
      ShowFields(window, *state);
      SetTimer(window, kShowTimer, kShowMilliseconds, nullptr);
      // The focus starts on "Done": the fields only show.
      SetFocus(GetDlgItem(window, IDOK));
      return FALSE;
    }
    case WM_TIMER:
      if (wParam == kShowTimer) ShowFields(window, *state);
      return TRUE;
    case WM_COMMAND:
      // "Done", and Esc or the close box alike, end the server.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        KillTimer(window, kShowTimer);
        state->poller->Stop();
        state->form.Done();
        ShowFields(window, *state);
        EndDialog(window, state->form.EndCode());
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

void RunEchoServerWindow(HWND owner, EchoServerDialog& form) {
  EchoServerWindow state{form, nullptr};
  DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(IDD_ECHO_SERVER), owner, EchoServerProc,
                  reinterpret_cast<LPARAM>(&state));
  if (state.poller) state.poller->Stop();
}

void ShowEchoServerDialog(HWND owner, PCI_Card& card) {
  EchoServerDialog form(&card);
  ShowMessagesOver(owner, form.messages);
  form.choosePort = [owner](int port) { return ChoosePort(owner, port); };
  if (!form.Open()) return;  // the box said why; no dialog
  RunEchoServerWindow(owner, form);
}

}  // namespace wingui
