/*
 * Shows a FlashViewer page as text lines in a fixed-width list, with page and address controls.
 * Each control passes its action to the form and then calls ShowPage, which redraws entirely from
 * the form. The form therefore holds all paging state, and the window only mirrors it.
 */
#include "gui/flash_viewer_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/message_box.h"

namespace gui {

FlashViewerWindow::FlashViewerWindow(FlashViewer& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(FlashViewer::kTitle);
  // Connected before ShowPage or any button can run, so messages raised from then on appear over
  // this window.
  ShowMessagesOver(this, form_.messages);
  dump = new QListWidget(this);
  dump->setSelectionMode(QAbstractItemView::NoSelection);
  dump->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  previous = new QPushButton("<", this);
  address = new QLineEdit(this);
  next = new QPushButton(">", this);
  program = new QPushButton("Program", this);
  close = new QPushButton("Close", this);
  close->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(previous);
  row->addWidget(address);
  row->addWidget(next);
  row->addStretch();
  row->addWidget(program);
  row->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dump, 1);
  layout->addLayout(row);

  connect(previous, &QPushButton::clicked, this, [this] {
    form_.Previous();
    ShowPage();
  });
  connect(next, &QPushButton::clicked, this, [this] {
    form_.Next();
    ShowPage();
  });
  // textEdited fires only on the operator's own typing, never on setText, so the setText in
  // ShowPage does not loop back into TypeAddress.
  connect(address, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.TypeAddress(text.toStdString());
    ShowPage();
  });
  // Fires on Return or when focus leaves the field. The ShowPage that follows can then replace the
  // typed text with the form's own address text.
  connect(address, &QLineEdit::editingFinished, this, [this] {
    form_.LeaveAddressField();
    ShowPage();
  });
  // No ShowPage follows, so the dump is not redrawn after programming.
  connect(program, &QPushButton::clicked, this, [this] { form_.Program(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  ShowPage();
  const QFontMetrics metrics(dump->font());
  // Room for about 60 fixed-width characters and 16 lines. For example, with 8-pixel characters
  // and 16-pixel lines the window is 540 by 376.
  resize(metrics.horizontalAdvance(QString(60, 'X')) + 60, metrics.height() * 16 + 120);
}

// Rebuilds the whole list on every call instead of updating individual lines.
void FlashViewerWindow::ShowPage() {
  dump->clear();
  for (const std::string& line : form_.Lines()) dump->addItem(QString::fromStdString(line));
  // The field keeps the operator's own text while it has the focus.
  if (!form_.AddressFieldFocused()) address->setText(QString::fromStdString(form_.AddressText()));
}

}  // namespace gui
