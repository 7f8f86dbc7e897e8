#pragma once
#include <QDialog>

#include "app/flash_viewer.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace gui {

// "Flash Memory Viewer" over FlashViewer: the page dump, "<", the address
// field, ">", "Program" and "Close".
class FlashViewerWindow : public QDialog {
 public:
  // The viewer is open (first page read) before the window is built.
  explicit FlashViewerWindow(FlashViewer& form, QWidget* parent = nullptr);

  QListWidget* dump;
  QPushButton* previous;
  QLineEdit* address;
  QPushButton* next;
  QPushButton* program;
  QPushButton* close;

 private:
  void ShowPage();

  FlashViewer& form_;
};

}  // namespace gui
