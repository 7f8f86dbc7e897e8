/*
 * Lays out a register table over a RegistersDialog form and copies data between them. The combo
 * box picks the set, ShowRows rebuilds the names and addresses, and ShowValues rewrites only the
 * value column after Refresh or Set. The form's messages go to message boxes over this window.
 * Column widths and the starting window width are measured from the font and the rows shown.
 */
#include "gui/registers_window.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/message_box.h"

namespace gui {

namespace {
// Room for the usual register names; a set with longer ones widens it.
constexpr int kNameColumnWidth = 330;
}  // namespace

RegistersWindow::RegistersWindow(RegistersDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(RegistersDialog::kTitle);
  ShowMessagesOver(this, form_.messages);
  sets = new QComboBox(this);
  for (const std::string& name : form_.SetNames()) sets->addItem(QString::fromStdString(name));
  // The index is chosen before the signal is connected below, so showing the form's current set
  // does not call SelectSet again.
  sets->setCurrentIndex(form_.SelectedSet());
  list = new QTableWidget(0, 3, this);
  list->setHorizontalHeaderLabels({"Register", "Address", "Value"});
  list->verticalHeader()->hide();
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const QFontMetrics metrics(list->font());
  // The width fits the header word plus 32 pixels of padding; the value column gets room for eight
  // characters plus the same padding.
  list->setColumnWidth(1, metrics.horizontalAdvance("Address") + 32);
  list->setColumnWidth(2, metrics.horizontalAdvance("XXXXXXXX") + 32);
  list->horizontalHeader()->setStretchLastSection(true);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
  refresh = new QPushButton("Refresh", this);
  value = new QLineEdit(this);
  value->setMaxLength(static_cast<int>(RegistersDialog::kValueTextLimit));
  set = new QPushButton("Set", this);
  close = new QPushButton("Close", this);
  close->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Register Set:", this));
  top->addWidget(sets, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(refresh);
  bottom->addStretch();
  bottom->addWidget(new QLabel("Value:", this));
  bottom->addWidget(value);
  bottom->addWidget(set);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list, 1);
  layout->addLayout(bottom);

  connect(sets, &QComboBox::currentIndexChanged, this, [this](int index) {
    form_.SelectSet(index);
    ShowRows();
  });
  connect(refresh, &QPushButton::clicked, this, [this] {
    form_.Refresh();
    ShowValues();
  });
  connect(set, &QPushButton::clicked, this, [this] {
    // currentRow can still name a row when nothing is selected, so the form is given -1 unless a
    // row is actually selected.
    form_.selectedRow = list->currentRow();
    if (list->selectedItems().isEmpty()) form_.selectedRow = -1;
    form_.valueText = value->text().toStdString();
    form_.Set();
    // Set may rewrite valueText, so the edit shows what the form kept.
    value->setText(QString::fromStdString(form_.valueText));
    ShowValues();
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // Rows are shown first because ShowRows sets the name column width that the sum below includes.
  ShowRows();
  // Wide enough for the whole table of the set it opens with, names unclipped.
  int tableWidth = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < list->columnCount(); ++column) tableWidth += list->columnWidth(column);
  // For example, columns of 330, 90 and 110 with 20 pixels of frame and scroll bar give 550;
  // adding 11-pixel margins on each side makes 572, so the 620 floor is used.
  resize(std::max(620, tableWidth + layout->contentsMargins().left() + layout->contentsMargins().right()), 520);
}

void RegistersWindow::ShowRows() {
  list->setRowCount(static_cast<int>(form_.Rows().size()));
  for (size_t i = 0; i < form_.Rows().size(); ++i) {
    const RegistersDialog::Row& row = form_.Rows()[i];
    list->setItem(static_cast<int>(i), 0, new QTableWidgetItem(QString::fromStdString(row.name)));
    list->setItem(static_cast<int>(i), 1, new QTableWidgetItem(QString::fromStdString(row.address)));
  }
  int nameWidth = kNameColumnWidth;
  for (const RegistersDialog::Row& row : form_.Rows())
    nameWidth = std::max(nameWidth, list->fontMetrics().horizontalAdvance(QString::fromStdString(row.name)) + 16);
  list->setColumnWidth(0, nameWidth);
  ShowValues();
}

void RegistersWindow::ShowValues() {
  // Fresh items replace the old ones, and the table deletes the items it replaces.
  for (size_t i = 0; i < form_.Rows().size(); ++i)
    list->setItem(static_cast<int>(i), 2, new QTableWidgetItem(QString::fromStdString(form_.Rows()[i].value)));
}

}  // namespace gui
