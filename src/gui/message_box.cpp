/*
 * Shows message boxes and Yes/No questions for the dialogs' DialogMessage values. While
 * MessageRecorder is active, it only records them and answers each question with the recorder's
 * answer, so scripted runs never stop at a modal box.
 */
#include "gui/message_box.h"

#include <QMessageBox>
#include <QString>

namespace gui {

bool MessageRecorder::active = false;
std::vector<DialogMessage> MessageRecorder::shown;
bool MessageRecorder::answer = false;

void ShowMessage(QWidget* parent, const DialogMessage& message) {
  // While recording, nothing is drawn; the message is only appended to the shared list.
  if (MessageRecorder::active) {
    MessageRecorder::shown.push_back(message);
    return;
  }
  const QString caption = QString::fromStdString(message.caption);
  QMessageBox::Icon icon = QMessageBox::Warning;
  // The icon follows the caption text: "Important Information" gives Information, "Error" and one
  // other caption give Critical, and every other caption keeps Warning.
  if (message.caption == "Important Information") icon = QMessageBox::Information;
  if (message.caption == "Error" || message.caption == "Orvane Diagnostics") icon = QMessageBox::Critical;
  QMessageBox box(icon, caption, QString::fromStdString(message.text), QMessageBox::Ok, parent);
  box.exec();
}

bool AskQuestion(QWidget* parent, const DialogMessage& question) {
  if (MessageRecorder::active) {
    MessageRecorder::shown.push_back(question);
    return MessageRecorder::answer;
  }
  QMessageBox box(parent);
  SetUpQuestion(box, question);
  return box.exec() == QMessageBox::Yes;
}

void SetUpQuestion(QMessageBox& box, const DialogMessage& question) {
  box.setIcon(QMessageBox::Warning);
  box.setWindowTitle(QString::fromStdString(question.caption));
  box.setText(QString::fromStdString(question.text));
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
}

void ShowMessagesOver(QWidget* parent, DialogMessages& messages) {
  // The lambda keeps the raw parent pointer, so parent must outlive every later call of
  // messages.show.
  messages.show = [parent](const DialogMessage& message) { ShowMessage(parent, message); };
}

}  // namespace gui
