#pragma once
#include <QDialog>
#include <array>

#include "net/port_select.h"

class QPushButton;

namespace gui {

// "Port Select" over PortSelectDialog: four push-like buttons, none pressed
// at first, and OK.
class PortSelectWindow : public QDialog {
 public:
  explicit PortSelectWindow(PortSelectDialog& form, QWidget* parent = nullptr);

  std::array<QPushButton*, PortSelectDialog::kButtonCount> ports{};
  QPushButton* ok;

  // Runs the dialog modally from `initialPort`; answers the port chosen.
  static int Choose(int initialPort, QWidget* parent);
};

}  // namespace gui
