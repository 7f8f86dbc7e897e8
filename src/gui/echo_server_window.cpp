#include "gui/echo_server_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace gui {

namespace {
QLineEdit* ReadOnlyField(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setMinimumWidth(160);
  return edit;
}
}  // namespace

EchoServerWindow::EchoServerWindow(EchoServerDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(EchoServerDialog::kTitle);
  auto* grid = new QGridLayout(this);
  address = ReadOnlyField(this);
  packets = ReadOnlyField(this);
  bytes = ReadOnlyField(this);
  throughput = ReadOnlyField(this);
  grid->addWidget(new QLabel(EchoServerDialog::kAddressLabel, this), 0, 0);
  grid->addWidget(address, 0, 1);
  grid->addWidget(new QLabel(EchoServerDialog::kPacketsLabel, this), 1, 0);
  grid->addWidget(packets, 1, 1);
  grid->addWidget(new QLabel(EchoServerDialog::kBytesLabel, this), 2, 0);
  grid->addWidget(bytes, 2, 1);
  grid->addWidget(new QLabel(EchoServerDialog::kThroughputLabel, this), 3, 0);
  grid->addWidget(throughput, 3, 1);
  grid->addWidget(new QLabel(EchoServerDialog::kThroughputUnit, this), 3, 2);
  done = new QPushButton(EchoServerDialog::kDone, this);
  done->setDefault(true);
  grid->addWidget(done, 4, 2);
  connect(done, &QPushButton::clicked, this, [this] { Finish(); });

  // A zero-interval timer runs whenever no other event waits: the echo loop
  // of the dialog's modal loop.
  poll_ = new QTimer(this);
  poll_->setInterval(0);
  connect(poll_, &QTimer::timeout, this, [this] {
    form_.Poll(kSliceMicros);
    ShowFields();
  });
  poll_->start();
  ShowFields();
}

void EchoServerWindow::ShowFields() {
  address->setText(QString::fromStdString(form_.AddressText()));
  packets->setText(QString::fromStdString(form_.PacketsText()));
  bytes->setText(QString::fromStdString(form_.BytesText()));
  throughput->setText(QString::fromStdString(form_.ThroughputText()));
}

void EchoServerWindow::Finish() {
  poll_->stop();
  form_.Done();
  done->setEnabled(false);
  QDialog::accept();
}

void EchoServerWindow::reject() { Finish(); }

}  // namespace gui
