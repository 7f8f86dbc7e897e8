#pragma once
#include <QDialog>
#include <functional>

#include "app/eeprom_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace gui {

// "EEPROM Contents" over EEPROMDialog: the operator fields, OK programming
// the image, and "Advanced" expanding the window to all 64 words.
class EepromWindow : public QDialog {
 public:
  // The form is initialised (port, EEPROM read) before the window is built.
  explicit EepromWindow(EEPROMDialog& form, QWidget* parent = nullptr);

  QLineEdit* ethernetAddress;
  QLineEdit* month;
  QLineEdit* day;
  QLineEdit* year;
  QLineEdit* virtualAddress;
  QLineEdit* subsystemVendorId;
  QLineEdit* subsystemId;
  QLineEdit* boardId;
  QComboBox* adapterType;
  QComboBox* connectionType;
  QPushButton* advanced;
  QPushButton* ok;
  QPushButton* cancel;
  QWidget* lowerArea;
  QTableWidget* words;
  QLineEdit* enterValue;
  QPushButton* set;

  // What OK runs once the fields are taken over; true closes the window.
  // Unset: the dialog's own OK.
  std::function<bool()> program;

  void accept() override;

 private:
  void Advanced();
  void ShowFields();
  void TakeFields();

  EEPROMDialog& form_;
};

}  // namespace gui
