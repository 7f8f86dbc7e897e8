/*
 * Builds the Port Select dialog as a row of mutually exclusive checkable buttons, each reporting
 * its click straight to the PortSelectDialog form. Choose runs the dialog modally and reads the
 * chosen port back from that form, not from the dialog's result.
 */
#include "gui/port_select_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

PortSelectWindow::PortSelectWindow(PortSelectDialog& form, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Port Select");
  auto* row = new QHBoxLayout;
  for (int i = 0; i < PortSelectDialog::kButtonCount; ++i) {
    auto* button = new QPushButton(PortSelectDialog::ButtonText(i), this);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    // The form is captured by reference, so it must outlive the window; Choose keeps both on its
    // stack.
    connect(button, &QPushButton::clicked, this, [&form, i] { form.ClickPort(i); });
    row->addWidget(button);
    ports[static_cast<size_t>(i)] = button;
  }
  ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

int PortSelectWindow::Choose(int initialPort, QWidget* parent) {
  PortSelectDialog form(initialPort);
  PortSelectWindow window(form, parent);
  window.exec();  // OK and Esc alike keep what was clicked
  return form.selectedPort;
}

}  // namespace gui
