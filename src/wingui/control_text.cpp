/*
 * Reads the control's current text first and sets the new text only when the two differ.
 */
#include "wingui/control_text.h"

#include "wingui/text.h"

namespace wingui {

void SetControlTextIfChanged(HWND dialog, int id, const std::string& text) {
  if (ControlText(dialog, id) != text) SetControlText(dialog, id, text);
}

}  // namespace wingui
