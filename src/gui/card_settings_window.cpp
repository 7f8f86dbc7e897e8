#include "gui/card_settings_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

CardSettingsWindow::CardSettingsWindow(CardSettings& form, QWidget* parent) : QDialog(parent) {
  setWindowTitle(CardSettings::kTitle);
  auto* frame = new QGroupBox("Settings", this);
  auto* rows = new QFormLayout(frame);
  for (const CardSettings::Field& field : form.Fields()) {
    QString text = QString::fromStdString(field.text);
    auto* edit = new QLineEdit(field.upperCase ? text.toUpper() : text, frame);
    edit->setReadOnly(true);
    edit->setMinimumWidth(180);
    rows->addRow(field.label, edit);
    fields.push_back(edit);
  }
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace gui
