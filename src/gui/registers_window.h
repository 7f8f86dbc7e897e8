#pragma once
#include <QDialog>

#include "app/registers_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace gui {

// "Registers" over RegistersDialog: the set chooser, the register list,
// "Refresh", the value edit with "Set", and "Close".
class RegistersWindow : public QDialog {
 public:
  // The form is started (sets listed, first set read) before the window is built.
  explicit RegistersWindow(RegistersDialog& form, QWidget* parent = nullptr);

  QComboBox* sets;
  QTableWidget* list;
  QPushButton* refresh;
  QLineEdit* value;
  QPushButton* set;
  QPushButton* close;

 private:
  void ShowRows();
  void ShowValues();

  RegistersDialog& form_;
};

}  // namespace gui
