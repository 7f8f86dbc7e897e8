/*
 * Shows the start-up parameters as a detection combo box and two check boxes filled from a
 * DefaultBusDialog, and writes them back only on OK. The detection choice goes into the form
 * before the form's Ok() runs, and the boxes go in after it.
 */
#include "gui/startup_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {
// The check boxes show their text left of the box.
QCheckBox* TextLeftCheckBox(const char* text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  // A right-to-left layout draws the text before the box without changing the text itself.
  box->setLayoutDirection(Qt::RightToLeft);
  return box;
}
}  // namespace

StartupWindow::StartupWindow(DefaultBusDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(DefaultBusDialog::kTitle);
  auto* frame = new QGroupBox(this);
  auto* grid = new QGridLayout(frame);
  grid->addWidget(new QLabel(DefaultBusDialog::kDetectionLabel, frame), 0, 0);
  detection = new QComboBox(frame);
  for (const char* choice : DefaultBusDialog::kDetectionChoices) detection->addItem(choice);
  detection->setCurrentIndex(form_.detection);
  grid->addWidget(detection, 0, 1);
  allDevices = TextLeftCheckBox(DefaultBusDialog::kAllDevicesText, frame);
  allDevices->setChecked(form_.allDevices);
  grid->addWidget(allDevices, 1, 0, 1, 2, Qt::AlignLeft);
  debugToFile = TextLeftCheckBox(DefaultBusDialog::kDebugToFileText, frame);
  debugToFile->setChecked(form_.debugToFile);
  grid->addWidget(debugToFile, 2, 0, 1, 2, Qt::AlignLeft);
  ok = new QPushButton("OK", this);
  ok->setDefault(true);
  // accept is virtual, so both the OK click and Enter on the default button reach
  // StartupWindow::accept.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

void StartupWindow::TakeBoxes() {
  form_.allDevices = allDevices->isChecked();
  form_.debugToFile = debugToFile->isChecked();
}

void StartupWindow::accept() {
  form_.detection = detection->currentIndex();
  // Ok() sees the new detection index but still the form's old allDevices and debugToFile values,
  // since TakeBoxes runs after it.
  form_.Ok();
  TakeBoxes();
  QDialog::accept();
}

void StartupWindow::reject() {
  // Closed without OK: the detection stays as it was and the boxes count as
  // unticked, as the dialog's members were never exchanged.
  QDialog::reject();
}

}  // namespace gui
