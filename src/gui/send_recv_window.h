#pragma once
#include <QDialog>

#include "app/send_recv_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace gui {

// "Send/Receive Packets" over SendRecvDialog: the bench is polled whenever
// the window is idle, arriving frames are added to the list as they come.
class SendRecvWindow : public QDialog {
 public:
  static constexpr uint64_t kSliceMicros = 5000;
  static constexpr int kIdlePollMilliseconds = 5;

  // The form is open (engine running) before the window is built.
  explicit SendRecvWindow(SendRecvDialog& form, QWidget* parent = nullptr);

  QLineEdit* destination;
  QLineEdit* source;
  QRadioButton* incrementing;
  QRadioButton* random;
  QRadioButton* specific;
  QPlainTextEdit* patterns;
  QLineEdit* packetSize;
  QLineEdit* count;
  QPushButton* sendCount;
  QPushButton* continuous;
  QPushButton* stop;
  QListWidget* received;
  QPushButton* viewPacket;
  QPushButton* clearList;
  QLineEdit* throughput;
  QLabel* sentCount;      // frames and bytes sent so far
  QLabel* receivedCount;  // and received
  QPushButton* done;

  // "View Packet" opens this dialog with the dump; kept for tests and pictures.
  QDialog* packetView = nullptr;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void TakeControls();
  void ShowState();
  void ShowPacket();

  SendRecvDialog& form_;
  QTimer* poll_;
  uint64_t listed_ = 0;  // frames received that the list has taken
};

}  // namespace gui
