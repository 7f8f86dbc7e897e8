#pragma once
#include <vector>

#include "app/dialog_message.h"

class QMessageBox;
class QWidget;

namespace gui {

// Shows a dialog's message box: its caption and text, with the icon the
// caption calls for, and waits for OK.
void ShowMessage(QWidget* parent, const DialogMessage& message);

// Asks a Yes/No question in a message box; true for Yes. No is the default
// button and what Escape answers.
bool AskQuestion(QWidget* parent, const DialogMessage& question);
// Gives `box` the question's caption, text, icon and Yes/No buttons.
void SetUpQuestion(QMessageBox& box, const DialogMessage& question);

// Routes a plain dialog's messages to message boxes over `parent`.
void ShowMessagesOver(QWidget* parent, DialogMessages& messages);

// For scripted runs (tests, the picture renderer): boxes are recorded instead
// of waiting for an operator.
struct MessageRecorder {
  static bool active;
  static std::vector<DialogMessage> shown;  // questions too
  static bool answer;                       // to every question
};

}  // namespace gui
