#include "wingui/pictures.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "pci/diagnostics.h"
#include "platform/backend_choice.h"
#include "wingui/dialogs.h"
#include "wingui/eeprom_ids.h"
#include "wingui/main_window.h"
#include "wingui/message_pump.h"
#include "wingui/resource_ids.h"
#include "wingui/send_recv_ids.h"
#include "wingui/startup_dialog.h"
#include "wingui/text.h"

namespace wingui {

namespace {

// How a picture's window is reached from the main window after "BD Level".
struct Picture {
  const char* name;
  int row;            // the card-list row selected alone first (-1: every row, as after BD Level)
  int button;         // the main window's button that opens it (0: the main window itself)
  const char* echo;   // typed into "Echo test server" first (null: nothing)
  int innerButton;    // clicked in the dialog that opens; the one that opens then is pictured
  bool innerInPlace = false;  // the inner button changes its own dialog, which is pictured then
  // Works the dialog that opens, tick after tick, until it answers true; only
  // then is the inner button clicked or the dialog pictured.
  bool (*prepare)(HWND dialog) = nullptr;
};

// Send/Receive with three frames sent to the bench's echo station and back,
// the first of them chosen in the list.
bool ReceiveThreeFrames(HWND dialog) {
  static bool sent = false;
  if (!sent) {
    sent = true;
    SetControlText(dialog, IDC_SEND_DESTINATION, "02:00:00:00:00:ee");
    SetControlText(dialog, IDC_SEND_COUNT, "3");
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SEND_SEND_COUNT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SEND_SEND_COUNT)));
    return false;
  }
  if (SendDlgItemMessageW(dialog, IDC_SEND_RECEIVED, LB_GETCOUNT, 0, 0) < 3) return false;
  SendDlgItemMessageW(dialog, IDC_SEND_RECEIVED, LB_SETCURSEL, 0, 0);
  return true;
}

// The card dialogs open on row 0, the first R83 of the built-in bench.
constexpr Picture kPictures[] = {
    {"main", -1, 0, nullptr, 0},
    {"about", -1, IDC_ABOUT, nullptr, 0},
    {"message-box", -1, IDC_BD_LEVEL_ECHO, "02:00:00:00:00:9", 0},
    {"eeprom", 0, IDC_EEPROM, nullptr, 0},
    {"eeprom-advanced", 0, IDC_EEPROM, nullptr, IDC_EEPROM_ADVANCED, true},
    {"registers", 0, IDC_REGISTERS, nullptr, 0},
    {"card-settings", 0, IDC_CURRENT_CARD_SETTINGS, nullptr, 0},
    {"flash-viewer", 0, IDC_FLASH, nullptr, 0},
    {"echo-server", 0, IDC_START_ECHO_SERVER, nullptr, 0},
    {"send-receive", 0, IDC_SEND_RECEIVE, nullptr, 0, false, ReceiveThreeFrames},
    {"view-packet", 0, IDC_SEND_RECEIVE, nullptr, IDC_SEND_VIEW_PACKET, false, ReceiveThreeFrames},
};

// The dialog that opens next on this thread is pictured from a timer, which
// its own modal loop runs; then the process ends, whatever is open.
struct Capture {
  std::string file;
  int innerButton = 0;
  bool innerInPlace = false;
  bool (*prepare)(HWND dialog) = nullptr;
  std::vector<HWND> known;  // windows open before
  HWND target = nullptr;
  int ticksSeen = 0;
  bool clicked = false;
  UINT_PTR timer = 0;
};
Capture capture;

BOOL CALLBACK FindNewDialog(HWND window, LPARAM found) {
  if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  for (HWND known : capture.known)
    if (known == window) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

BOOL CALLBACK RememberWindow(HWND window, LPARAM) {
  capture.known.push_back(window);
  return TRUE;
}

void CALLBACK CaptureTick(HWND, UINT, UINT_PTR, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindNewDialog, reinterpret_cast<LPARAM>(&found));
  if (found == nullptr) return;
  if (capture.prepare != nullptr) {
    if (!capture.prepare(found)) return;
    capture.prepare = nullptr;
  }
  if (capture.innerButton != 0 && !capture.clicked) {
    capture.clicked = true;
    if (!capture.innerInPlace) capture.known.push_back(found);
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(capture.innerButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(found, capture.innerButton)));
    return;
  }
  // A few ticks for it to be drawn.
  if (found != capture.target) {
    capture.target = found;
    capture.ticksSeen = 0;
    SetForegroundWindow(found);  // pictured as the operator sees it: active
    return;
  }
  if (++capture.ticksSeen < 4) return;
  KillTimer(nullptr, capture.timer);
  ExitProcess(SaveWindowPicture(found, capture.file) ? 0 : 1);
}

void PictureNextDialog(const std::string& file, int innerButton, bool innerInPlace = false) {
  capture.file = file;
  capture.innerButton = innerButton;
  capture.innerInPlace = innerInPlace;
  EnumThreadWindows(GetCurrentThreadId(), RememberWindow, 0);
  capture.timer = SetTimer(nullptr, 0, 100, CaptureTick);
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::string& path) {
  // Its caption drawn as the active window's, even where the display's focus
  // is elsewhere (a Wine desktop on a virtual display has none).
  SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  PumpFor(300);  // what the redrawing posted, drawn too
  RECT bounds{};
  GetWindowRect(window, &bounds);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as BMP files usually are
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY) != FALSE;
  GdiFlush();
  bool written = false;
  if (copied && bits != nullptr) {
    const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + size;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
      written = std::fwrite(&header, sizeof header, 1, file) == 1 &&
                std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
                std::fwrite(bits, size, 1, file) == 1;
      written = std::fclose(file) == 0 && written;
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return written;
}

int RenderPicture(const std::string& name, const std::string& file) {
  DefaultBusDialog startup;
  if (name == "startup") {
    PictureNextDialog(file, 0);
    RunStartupDialog(nullptr, startup);
    return 1;  // closed before it was pictured
  }
  // Port Select opens only for a card of several ports, which no bench has.
  if (name == "port-select") {
    PictureNextDialog(file, 0);
    ChoosePort(nullptr, 0);
    return 1;
  }
  const Picture* picture = nullptr;
  for (const Picture& p : kPictures)
    if (name == p.name) picture = &p;
  if (picture == nullptr) return 2;

  startup.Ok();  // "Automatic"
  DiagnosticsApp app;
  app.TakeStartupParameters(startup);
  diagnostics::Enable(false);
  if (app.Open([] { return OpenBackend(""); }) != nullptr || app.StartMainDialog() != nullptr) return 1;
  MainWindow window(app.Dialog());
  const HWND main = window.Create();
  if (main == nullptr) return 1;
  window.Run(Command::BdLevel);
  if (!PumpUntil([&] { return !window.IsRunning(); }, 120000)) return 1;
  if (picture->row >= 0) {
    const HWND cards = GetDlgItem(main, IDC_CARD_LIST);
    ListView_SetItemState(cards, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(cards, picture->row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  if (picture->echo != nullptr) SetControlText(main, IDC_ECHO_ADDRESS, picture->echo);
  SetForegroundWindow(main);
  PumpFor(300);
  if (picture->button == 0) return SaveWindowPicture(main, file) ? 0 : 1;
  PictureNextDialog(file, picture->innerButton, picture->innerInPlace);
  capture.prepare = picture->prepare;
  PostMessageW(main, WM_COMMAND, MAKEWPARAM(picture->button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(main, picture->button)));
  PumpFor(60000);
  return 1;  // nothing opened
}

}  // namespace wingui
