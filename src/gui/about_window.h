#pragma once
#include <QDialog>

namespace gui {

// "About": the program's name and version.
class AboutWindow : public QDialog {
 public:
  explicit AboutWindow(QWidget* parent = nullptr);
};

}  // namespace gui
