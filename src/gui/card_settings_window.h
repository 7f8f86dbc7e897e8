#pragma once
#include <QDialog>
#include <vector>

#include "app/card_settings.h"

class QLineEdit;

namespace gui {

// "Card  Settings" over CardSettings: eight read-only fields in a "Settings"
// frame, and OK.
class CardSettingsWindow : public QDialog {
 public:
  // The form is opened (port, EEPROM read) before the window is built.
  explicit CardSettingsWindow(CardSettings& form, QWidget* parent = nullptr);

  std::vector<QLineEdit*> fields;
};

}  // namespace gui
