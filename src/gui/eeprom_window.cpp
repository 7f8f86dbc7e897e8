/*
 * Builds a Qt dialog over an EEPROMDialog form that is held by reference, so the form must outlive
 * the window. The upper grid edits the form's text fields and its two type choices, and the lower
 * table lists one row per EEPROM word. ShowFields copies the form into the widgets once, at
 * construction. accept copies them back with TakeFields and then lets either the injected program
 * callback or the form's own Ok decide whether the window closes. Advanced asks the form for the
 * word names and values, locks the upper fields and unfolds the table.
 */
#include "gui/eeprom_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cards/eeprom_image.h"

namespace gui {

namespace ei = eeprom_image;

namespace {
// A narrow field for one part of the program date. The QIntValidator, limited to 0 to 9999, is
// parented to the edit, so Qt deletes it along with the field.
QLineEdit* DateEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setValidator(new QIntValidator(0, 9999, edit));  // digits only
  edit->setMaximumWidth(60);
  return edit;
}

// Converts a std::string, read as UTF-8, into the QString the widgets take.
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

EepromWindow::EepromWindow(EEPROMDialog& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle(EEPROMDialog::kTitle);
  auto* upper = new QWidget(this);
  auto* grid = new QGridLayout(upper);
  ethernetAddress = new QLineEdit(upper);
  grid->addWidget(new QLabel("Ethernet Address:", upper), 0, 0);
  grid->addWidget(ethernetAddress, 0, 1);
  auto* date = new QHBoxLayout;
  month = DateEdit(upper);
  day = DateEdit(upper);
  year = DateEdit(upper);
  date->addWidget(month);
  date->addWidget(new QLabel("/", upper));
  date->addWidget(day);
  date->addWidget(new QLabel("/", upper));
  date->addWidget(year);
  date->addStretch();
  grid->addWidget(new QLabel("Program Date:", upper), 1, 0);
  grid->addLayout(date, 1, 1);
  virtualAddress = new QLineEdit(upper);
  grid->addWidget(new QLabel("Virtual Ethernet Address:", upper), 2, 0);
  grid->addWidget(virtualAddress, 2, 1);
  subsystemVendorId = new QLineEdit(upper);
  grid->addWidget(new QLabel("Subsystem Vendor ID", upper), 3, 0);
  grid->addWidget(subsystemVendorId, 3, 1);
  subsystemId = new QLineEdit(upper);
  grid->addWidget(new QLabel("Subsystem ID", upper), 4, 0);
  grid->addWidget(subsystemId, 4, 1);
  boardId = new QLineEdit(upper);
  grid->addWidget(new QLabel("Board ID", upper), 5, 0);
  grid->addWidget(boardId, 5, 1);
  adapterType = new QComboBox(upper);
  // Items are added in index order, so a combo index is the same number as form_.adapterType;
  // ShowFields and TakeFields pass that index straight through.
  for (int i = 0; i < ei::kNicTypeCount; ++i) adapterType->addItem(ei::NicTypeName(i));
  grid->addWidget(new QLabel("Adapter Type", upper), 6, 0);
  grid->addWidget(adapterType, 6, 1);
  connectionType = new QComboBox(upper);
  // Filled the same way as the adapter list, so the current index equals form_.connectionType.
  for (int i = 0; i < ei::kConnectionTypeCount; ++i) connectionType->addItem(ei::ConnectionTypeName(i));
  grid->addWidget(new QLabel("Connection Type", upper), 7, 0);
  grid->addWidget(connectionType, 7, 1);

  advanced = new QPushButton("Advanced", this);
  ok = new QPushButton("OK", this);
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(advanced);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  lowerArea = new QWidget(this);
  auto* lower = new QVBoxLayout(lowerArea);
  // One row per EEPROM word and three columns. Only the offset column is filled here; the name and
  // value columns stay empty until Advanced fills them.
  words = new QTableWidget(ei::kWordCount, 3, lowerArea);
  words->setHorizontalHeaderLabels({"Offset", "Name", "Value"});
  words->setColumnWidth(0, 55);
  words->setColumnWidth(2, 70);
  words->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  words->verticalHeader()->hide();
  // Row height follows the font, plus a little padding, so the rows stay compact for any system
  // font size.
  words->verticalHeader()->setDefaultSectionSize(words->fontMetrics().height() + 6);
  words->setSelectionMode(QAbstractItemView::SingleSelection);
  words->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Every cell is read-only; the table only displays the words.
  words->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Indexes WordRows() without a bounds check, so the form must hold at least kWordCount rows.
  for (int w = 0; w < ei::kWordCount; ++w)
    words->setItem(w, 0, new QTableWidgetItem(Q(form_.WordRows()[static_cast<size_t>(w)].offset)));
  lower->addWidget(words);
  auto* setRow = new QHBoxLayout;
  enterValue = new QLineEdit(lowerArea);
  set = new QPushButton("Set", lowerArea);  // carries no action in this dialog
  setRow->addWidget(new QLabel("Enter Value", lowerArea));
  setRow->addWidget(enterValue);
  setRow->addWidget(set);
  lower->addLayout(setRow);
  lowerArea->hide();  // the collapsed state

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(upper);
  layout->addLayout(buttons);
  // The stretch factor 1 gives the lower area all the extra height once it is shown, while the
  // upper grid keeps its natural size.
  layout->addWidget(lowerArea, 1);

  connect(advanced, &QPushButton::clicked, this, [this] { Advanced(); });
  // The call goes through a pointer to the virtual QDialog::accept, so it runs the
  // EepromWindow::accept override. That override takes the fields first, both for this button and
  // for Enter on the default button.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  virtualAddress->setEnabled(form_.VirtualAddressEnabled());
  ShowFields();
  // Sized for the collapsed layout; Advanced later makes the window taller and at least as wide as
  // the table needs.
  resize(410, 340);
}

// Copies the form into the widgets, one way only. Nothing typed reaches the form until TakeFields
// runs.
void EepromWindow::ShowFields() {
  ethernetAddress->setText(Q(form_.ethernetAddressText));
  virtualAddress->setText(Q(form_.virtualAddressText));
  month->setText(Q(form_.monthText));
  day->setText(Q(form_.dayText));
  year->setText(Q(form_.yearText));
  subsystemVendorId->setText(Q(form_.subsystemVendorIdText));
  subsystemId->setText(Q(form_.subsystemIdText));
  boardId->setText(Q(form_.boardIdText));
  adapterType->setCurrentIndex(form_.adapterType);
  connectionType->setCurrentIndex(form_.connectionType);
}

// The three ID fields keep only their first 18 characters; for example, 20 typed characters store
// the first 18. Every other text field is taken whole.
void EepromWindow::TakeFields() {
  form_.ethernetAddressText = ethernetAddress->text().toStdString();
  form_.virtualAddressText = virtualAddress->text().toStdString();
  form_.monthText = month->text().toStdString();
  form_.dayText = day->text().toStdString();
  form_.yearText = year->text().toStdString();
  form_.subsystemVendorIdText = subsystemVendorId->text().left(18).toStdString();
  form_.subsystemIdText = subsystemId->text().left(18).toStdString();
  form_.boardIdText = boardId->text().left(18).toStdString();
  form_.adapterType = adapterType->currentIndex();
  form_.connectionType = connectionType->currentIndex();
}

// form_.Advanced() runs first, so WordRows() already holds the names and values read below.
// Nothing in this class re-enables the upper fields or hides the table again.
void EepromWindow::Advanced() {
  form_.Advanced();
  for (QWidget* field : std::initializer_list<QWidget*>{ethernetAddress, month, day, year, virtualAddress, boardId,
                                                        subsystemVendorId, subsystemId, adapterType, connectionType})
    field->setEnabled(false);
  for (int w = 0; w < ei::kWordCount; ++w) {
    const EEPROMDialog::WordRow& row = form_.WordRows()[static_cast<size_t>(w)];
    // setItem replaces the cell's previous item, which the table deletes, so pressing Advanced
    // again refills the table with fresh rows.
    words->setItem(w, 1, new QTableWidgetItem(Q(row.name)));
    words->setItem(w, 2, new QTableWidgetItem(Q(row.value)));
  }
  lowerArea->show();
  // Width is raised to at least 470 and height is set to 650. For example, a width of 410 becomes
  // 470, and a width of 500 stays 500.
  resize(width() < 470 ? 470 : width(), 650);
}

// TakeFields comes first so that program or Ok sees the edited text. When either returns false the
// dialog stays open with the operator's entries in place.
void EepromWindow::accept() {
  TakeFields();
  if (program ? program() : form_.Ok()) QDialog::accept();
}

}  // namespace gui
