// Renders the main window (after "BD Level" on the built-in bench) and every
// dialog to PNG files, each with its caption drawn above it, for the docs.
// Usage: orvdiag-gui-pictures DIR (run with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "app/card_settings.h"
#include "app/default_bus_dialog.h"
#include "app/diagnostics_app.h"
#include "app/echo_server_dialog.h"
#include "app/eeprom_dialog.h"
#include "app/eeprom_guarded_ok.h"
#include "app/unfinished_eeprom_tests.h"
#include "app/flash_viewer.h"
#include "app/registers_dialog.h"
#include "app/send_recv_dialog.h"
#include "cards/pci_card.h"
#include "gui/about_window.h"
#include "gui/card_settings_window.h"
#include "gui/echo_server_window.h"
#include "gui/eeprom_window.h"
#include "gui/flash_viewer_window.h"
#include "gui/main_window.h"
#include "gui/message_box.h"
#include "gui/port_select_window.h"
#include "gui/registers_window.h"
#include "gui/send_recv_window.h"
#include "gui/startup_window.h"
#include "pci/card_detection.h"
#include "pci/pci_system.h"
#include "platform/backend_choice.h"

namespace {

QString outputDir;

void Settle(int milliseconds = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window's client area under a drawn caption bar, as a window manager
// would frame it.
void Save(QWidget& window, const char* name) {
  window.show();
  Settle();
  const QPixmap client = window.grab();
  const int bar = 28;
  QPixmap framed(client.width() + 2, client.height() + bar + 1);
  framed.fill(QColor(0x60, 0x60, 0x60));
  QPainter painter(&framed);
  painter.fillRect(1, 1, client.width(), bar - 1, QColor(0x2f, 0x4f, 0x8f));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(10, 1, client.width() - 20, bar - 1), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
  painter.drawPixmap(1, bar, client);
  painter.end();
  const QString path = outputDir + "/" + name + ".png";
  if (!framed.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
  window.hide();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvdiag-gui-pictures DIR\n");
    return 2;
  }
  outputDir = argv[1];
  QDir().mkpath(outputDir);
  // The pictures show the built-in bench's factory EEPROMs, whatever a user
  // has programmed into their own state directory.
  const QString state = QDir::tempPath() + "/orvdiag-pictures-state";
  QDir(state).removeRecursively();
  QDir().mkpath(state);
  setenv("ORVDIAG_STATE_DIR", qPrintable(state), 1);
  gui::MessageRecorder::active = true;

  DefaultBusDialog startup;
  {
    gui::StartupWindow window(startup);
    Save(window, "startup-parameters");
  }
  cardDetection = kDetectAutomatic;

  DiagnosticsApp app;
  if (const std::string* failure = app.Open([] { return OpenBackend(""); })) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  }
  app.StartMainDialog();
  MainDialog& form = app.Dialog();
  gui::MainWindow main(form);
  main.resize(1400, 800);  // as on a large screen; the offscreen one is 800x600
  main.show();
  main.Run(Command::BdLevel);
  while (main.IsRunning()) Settle(20);
  Settle();
  Save(main, "main-window");

  // The dialogs for one card: the first row (an R83) made current.
  form.Click({0});
  main.show();
  Settle();
  PCI_Card& card = *form.System().card;

  {
    EEPROMDialog dialog(card);
    dialog.Initialise();
    gui::EepromWindow window(dialog);
    Save(window, "eeprom-contents");
    window.advanced->click();
    Save(window, "eeprom-contents-advanced");
  }
  {
    // OK with a broadcast address asks first; nothing is written on No.
    EEPROMDialog dialog(card);
    dialog.Initialise();
    dialog.ethernetAddressText = "ff:ff:ff:ff:ff:ff";
    GuardedEepromOk ok(dialog, card);
    DialogMessage asked;
    ok.confirm = [&asked](const DialogMessage& question) {
      asked = question;
      return false;
    };
    ok.Run();
    QMessageBox box;
    gui::SetUpQuestion(box, asked);
    Save(box, "eeprom-multicast-question");
  }
  {
    // The offer made at start-up for an EEPROM test an earlier run left unfinished.
    EepromTestJournal noJournal("");
    UnfinishedEepromTests offers(form, noJournal, "built-in", {});
    QMessageBox box;
    gui::SetUpQuestion(box, offers.Question({"built-in", 0, 4, "./eeprom-backup-0213d8000400-20261211T031500.txt",
                                             "2026-12-11T03:15:00Z", 4242, "r51"}));
    Save(box, "eeprom-restore-offer");
  }
  {
    RegistersDialog dialog(card);
    dialog.Start();
    gui::RegistersWindow window(dialog);
    window.sets->setCurrentIndex(1);
    Save(window, "registers");
  }
  {
    CardSettings dialog(card);
    dialog.Open();
    gui::CardSettingsWindow window(dialog);
    Save(window, "card-settings");
  }
  {
    gui::AboutWindow window;
    Save(window, "about");
  }
  {
    FlashViewer viewer(form.System());
    viewer.Open();
    gui::FlashViewerWindow window(viewer);
    Save(window, "flash-memory-viewer");
  }
  {
    PortSelectDialog dialog(0);
    gui::PortSelectWindow window(dialog);
    Save(window, "port-select");
  }
  {
    EchoServerDialog dialog(&card);
    if (dialog.Open()) {
      gui::EchoServerWindow window(dialog);
      Save(window, "echo-server");
      window.done->click();
    }
  }
  {
    // Frames to the bench's echo station come back and fill the list.
    SendRecvDialog dialog(card);
    if (dialog.Open()) {
      gui::SendRecvWindow window(dialog);
      window.show();
      window.destination->setText("02:00:00:00:00:ee");
      window.packetSize->setText("64");
      window.count->setText("20");
      window.sendCount->click();
      Settle(1200);
      window.received->setCurrentRow(0);
      Save(window, "send-receive");
      window.viewPacket->click();
      if (window.packetView) Save(*window.packetView, "view-packet");
      dialog.Close();
    }
  }
  {
    QMessageBox box(QMessageBox::Information, "Important Information",
                    "The computer needs to be powered down for the flash file to become active !!!", QMessageBox::Ok);
    Save(box, "important-information");
  }
  return 0;
}
