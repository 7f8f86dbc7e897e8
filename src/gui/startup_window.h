#pragma once
#include <QDialog>

#include "app/default_bus_dialog.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace gui {

// "Startup Parameters" over DefaultBusDialog.
class StartupWindow : public QDialog {
 public:
  explicit StartupWindow(DefaultBusDialog& form, QWidget* parent = nullptr);

  QComboBox* detection;
  QCheckBox* allDevices;
  QCheckBox* debugToFile;
  QPushButton* ok;

  void accept() override;
  void reject() override;

 private:
  void TakeBoxes();
  DefaultBusDialog& form_;
};

}  // namespace gui
