#pragma once
#include <QDialog>

#include "app/echo_server_dialog.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace gui {

// "Echo Server" over EchoServerDialog: the server is polled whenever the
// window is idle, in slices short enough that the window stays responsive;
// "Done" stops it.
class EchoServerWindow : public QDialog {
 public:
  static constexpr uint64_t kSliceMicros = 5000;

  // The form is open (engine running) before the window is built.
  explicit EchoServerWindow(EchoServerDialog& form, QWidget* parent = nullptr);

  QLineEdit* address;
  QLineEdit* packets;
  QLineEdit* bytes;
  QLineEdit* throughput;
  QPushButton* done;

  void reject() override;  // Esc and the close box end the server too

 private:
  void ShowFields();
  void Finish();

  EchoServerDialog& form_;
  QTimer* poll_;
};

}  // namespace gui
