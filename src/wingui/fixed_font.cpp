/*
 * Builds a Courier New font at the height of the dialog's own font, sets it on controls with
 * WM_SETFONT, and deletes it in the destructor; the controls do not own it, so it has to outlive
 * them.
 */
#include "wingui/fixed_font.h"

namespace wingui {

FixedFont::FixedFont(HWND dialog) {
  LOGFONTW dialogFont{};
  // If the dialog font cannot be read, dialogFont stays zeroed, and a height of 0 makes
  // CreateFontW pick its default height.
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof dialogFont, &dialogFont);
  font_ = CreateFontW(dialogFont.lfHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                      L"Courier New");
}

FixedFont::~FixedFont() {
  if (font_ != nullptr) DeleteObject(font_);
}

void FixedFont::SetOn(HWND control) const { SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE); }

}  // namespace wingui
