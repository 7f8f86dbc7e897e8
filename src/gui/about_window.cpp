#include "gui/about_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/about_dialog.h"

namespace gui {

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(AboutDialog::kTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(AboutDialog::kProgramName, this));
  layout->addWidget(new QLabel(AboutDialog::kVersion, this));
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignRight);
}

}  // namespace gui
