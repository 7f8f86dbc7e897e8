#pragma once
#include <windows.h>

namespace wingui {

// A fixed-pitch font of the dialog font's height, for dumps and lists whose
// columns line up; given to the controls with WM_SETFONT and deleted when
// the dialog goes.
class FixedFont {
 public:
  explicit FixedFont(HWND dialog);
  ~FixedFont();
  FixedFont(const FixedFont&) = delete;
  FixedFont& operator=(const FixedFont&) = delete;

  void SetOn(HWND control) const;

 private:
  HFONT font_;
};

}  // namespace wingui
