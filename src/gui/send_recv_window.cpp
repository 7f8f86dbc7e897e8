/*
 * Builds the Send/Receive Packets window over a SendRecvDialog form and keeps the two in step.
 * Before any action that reads the controls, TakeControls copies every edit and the payload choice
 * into the form. After sends, stops and busy polls, ShowState copies counts, throughput and newly
 * arrived frames back. A timer drives the form's Poll, and the address edits are checked on Return
 * or when focus leaves them. View Packet opens a separate, non-blocking dump dialog kept in
 * packetView.
 */
#include "gui/send_recv_window.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/message_box.h"

namespace gui {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* DigitsEdit(const std::string& text, QWidget* parent) {
  auto* edit = new QLineEdit(Q(text), parent);
  // Typing is limited to whole numbers from 0 to 2000000000, so no sign or letters reach the
  // form's size and count text.
  edit->setValidator(new QIntValidator(0, 2000000000, edit));
  return edit;
}
}  // namespace

SendRecvWindow::SendRecvWindow(SendRecvDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(SendRecvDialog::kTitle);
  ShowMessagesOver(this, form_.messages);
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

  auto* send = new QGroupBox("Send", this);
  auto* sendGrid = new QGridLayout(send);
  destination = new QLineEdit(Q(form_.destinationText), send);
  source = new QLineEdit(Q(form_.sourceText), send);
  for (QLineEdit* address : {destination, source})
    address->setMinimumWidth(address->fontMetrics().horizontalAdvance("00:00:00:00:00:00") + 24);
  sendGrid->addWidget(new QLabel("Destination Address:", send), 0, 0);
  sendGrid->addWidget(destination, 0, 1, 1, 2);
  sendGrid->addWidget(new QLabel("Source Address:", send), 1, 0);
  sendGrid->addWidget(source, 1, 1, 1, 2);

  auto* payload = new QGroupBox("Packet Payload", send);
  auto* payloadRows = new QVBoxLayout(payload);
  incrementing = new QRadioButton("Incrementing", payload);
  random = new QRadioButton("Random", payload);
  specific = new QRadioButton("Specific", payload);
  // Incrementing starts checked, matching the fallback in TakeControls.
  incrementing->setChecked(true);
  payloadRows->addWidget(incrementing);
  payloadRows->addWidget(random);
  payloadRows->addWidget(specific);
  sendGrid->addWidget(payload, 2, 0);

  auto* patternsBox = new QGroupBox("Data Patterns", send);
  auto* patternsRows = new QVBoxLayout(patternsBox);
  patterns = new QPlainTextEdit(patternsBox);
  patterns->setFont(fixed);
  patterns->setMaximumHeight(70);
  patternsRows->addWidget(patterns);
  sendGrid->addWidget(patternsBox, 2, 1, 1, 2);

  auto* size = new QGroupBox("Size", send);
  auto* sizeGrid = new QGridLayout(size);
  packetSize = DigitsEdit(form_.packetSizeText, size);
  count = DigitsEdit(form_.countText, size);
  sizeGrid->addWidget(new QLabel("Packet Size", size), 0, 0);
  sizeGrid->addWidget(packetSize, 0, 1);
  sizeGrid->addWidget(new QLabel("Count:", size), 1, 0);
  sizeGrid->addWidget(count, 1, 1);
  sendGrid->addWidget(size, 3, 0);

  auto* sendButtons = new QVBoxLayout;
  sendCount = new QPushButton("Send Count", send);
  continuous = new QPushButton("Continuous", send);
  stop = new QPushButton("Stop", send);
  sendButtons->addWidget(sendCount);
  sendButtons->addWidget(continuous);
  sendButtons->addWidget(stop);
  sendGrid->addLayout(sendButtons, 3, 1, 1, 2);

  auto* receive = new QGroupBox("Receive", this);
  auto* receiveRows = new QVBoxLayout(receive);
  receiveRows->addWidget(new QLabel("Packets Received:", receive));
  auto* heading = new QLabel(SendRecvDialog::kListHeading, receive);
  heading->setFont(fixed);
  receiveRows->addWidget(heading);
  received = new QListWidget(receive);
  received->setFont(fixed);
  // The list is at least 66 fixed-pitch characters wide.
  received->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(66, 'X')));
  receiveRows->addWidget(received, 1);
  auto* receiveButtons = new QHBoxLayout;
  viewPacket = new QPushButton("View Packet", receive);
  clearList = new QPushButton("Clear List", receive);
  receiveButtons->addWidget(viewPacket);
  receiveButtons->addWidget(clearList);
  receiveButtons->addStretch();
  receiveRows->addLayout(receiveButtons);

  auto* bottom = new QHBoxLayout;
  throughput = new QLineEdit(this);
  throughput->setReadOnly(true);
  bottom->addWidget(new QLabel("Total Throughput:", this));
  bottom->addWidget(throughput);
  bottom->addWidget(new QLabel("Mbits/sec", this));
  sentCount = new QLabel(this);
  receivedCount = new QLabel(this);
  bottom->addSpacing(16);
  bottom->addWidget(sentCount);
  bottom->addSpacing(16);
  bottom->addWidget(receivedCount);
  bottom->addStretch();
  done = new QPushButton("Done", this);
  bottom->addWidget(done);

  auto* columns = new QHBoxLayout;
  columns->addWidget(send);
  columns->addWidget(receive, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addLayout(bottom);

  // Leaving an address edit checks the size and the address, whether or not
  // the address was changed (a changed Packet Size is refused there too).
  connect(destination, &QLineEdit::returnPressed, this, [this] {
    // The form checks the controls as they are now, not as they were when last copied.
    TakeControls();
    form_.LeaveDestination();
  });
  connect(source, &QLineEdit::returnPressed, this, [this] {
    TakeControls();
    form_.LeaveSource();
  });
  // Return alone misses leaving by mouse or Tab, so focus-out is caught in eventFilter too.
  destination->installEventFilter(this);
  source->installEventFilter(this);
  connect(sendCount, &QPushButton::clicked, this, [this] {
    TakeControls();
    form_.SendCount();
    ShowState();
  });
  connect(continuous, &QPushButton::clicked, this, [this] {
    TakeControls();
    form_.Continuous();
    ShowState();
  });
  connect(stop, &QPushButton::clicked, this, [this] {
    // Stop reads no controls, so nothing is copied first.
    form_.Stop();
    ShowState();
  });
  connect(viewPacket, &QPushButton::clicked, this, [this] { ShowPacket(); });
  connect(clearList, &QPushButton::clicked, this, [this] {
    form_.ClearList();
    // Both sides are emptied, so the next ShowState passes a list count of zero to UpdateList.
    received->clear();
  });
  connect(done, &QPushButton::clicked, this, &QDialog::accept);

  // The bench is polled whenever no other event waits while frames move.
  poll_ = new QTimer(this);
  // An interval of zero fires each time the event loop has no other events waiting; the handler
  // below raises it when idle.
  poll_->setInterval(0);
  connect(poll_, &QTimer::timeout, this, [this] {
    // Each tick hands the form a slice of kSliceMicros (5000 microseconds); the window refreshes
    // only when Poll reports activity.
    const bool busy = form_.Poll(kSliceMicros);
    if (busy) ShowState();
    // While nothing is sent or arrives the bench is looked at every few
    // milliseconds instead of without pause, so an idle window holds no core.
    poll_->setInterval(busy || form_.Sending() ? 0 : kIdlePollMilliseconds);
  });
  poll_->start();
  ShowState();
}

bool SendRecvWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == destination || watched == source) && event->type() == QEvent::FocusOut) {
    // Focus taken by a message box or another window is not a leave.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      const bool fromDestination = watched == destination;
      // Checked once the focus has moved, outside the focus change itself.
      QMetaObject::invokeMethod(this, [this, fromDestination] {
        TakeControls();
        if (fromDestination)
          form_.LeaveDestination();
        else
          form_.LeaveSource();
      }, Qt::QueuedConnection);
    }
  }
  // The event is passed on rather than consumed, so the edit still loses focus normally.
  return QDialog::eventFilter(watched, event);
}

void SendRecvWindow::TakeControls() {
  form_.destinationText = destination->text().toStdString();
  form_.sourceText = source->text().toStdString();
  form_.packetSizeText = packetSize->text().toStdString();
  form_.countText = count->text().toStdString();
  form_.patternText = patterns->toPlainText().toStdString();
  // Random wins if it is checked, then Specific; anything else counts as Incrementing.
  form_.payload = random->isChecked()     ? PayloadKind::Random
                  : specific->isChecked() ? PayloadKind::Specific
                                          : PayloadKind::Incrementing;
}

void SendRecvWindow::ShowState() {
  // The list takes the frames that arrived since the last look; the form
  // keeps only the newest, and so does the list.
  const SendRecvDialog::ListUpdate update = form_.UpdateList(&listed_, static_cast<size_t>(received->count()));
  for (const std::string& line : update.append) received->addItem(Q(line));
  // takeItem only removes the row, so the item is deleted here.
  for (size_t i = 0; i < update.dropFromTop; ++i) delete received->takeItem(0);
  if (!update.append.empty()) received->scrollToBottom();
  throughput->setText(Q(form_.ThroughputText()));
  sentCount->setText(Q(form_.SentText()));
  receivedCount->setText(Q(form_.ReceivedText()));
  // Stop can be pressed only while the form is sending.
  stop->setEnabled(form_.Sending());
}

void SendRecvWindow::ShowPacket() {
  // With no row chosen, currentRow is -1; if ViewPacket answers with no lines, nothing opens and
  // any earlier dump stays.
  const int row = received->currentRow();
  const std::vector<std::string> lines = form_.ViewPacket(row);
  if (lines.empty()) return;
  // Only one dump dialog exists at a time; deleting nullptr on the first view does nothing.
  delete packetView;
  packetView = new QDialog(this);
  packetView->setWindowTitle("View Packet");
  auto* text = new QPlainTextEdit(packetView);
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QString dump;
  for (const std::string& line : lines) dump += Q(line) + "\n";
  text->setPlainText(dump);
  auto* close = new QPushButton("Close", packetView);
  connect(close, &QPushButton::clicked, packetView, &QDialog::accept);
  auto* layout = new QVBoxLayout(packetView);
  layout->addWidget(text);
  layout->addWidget(close, 0, Qt::AlignRight);
  // Sized for 60 fixed-pitch characters plus 60 pixels, and 360 pixels high.
  packetView->resize(QFontMetrics(text->font()).horizontalAdvance(QString(60, 'X')) + 60, 360);
  // open() shows the dialog window-modal and returns at once, so this call does not block and the
  // poll timer keeps running.
  packetView->open();
}

}  // namespace gui
