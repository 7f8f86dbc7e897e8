#pragma once
#include <windows.h>

#include <string>

namespace wingui {

// The program's hidden `--picture NAME FILE` mode, for the documentation's
// pictures: on the built-in bench, after "BD Level" over every board, it opens
// the window NAME as an operator would and writes what the screen shows of it
// to FILE as a 32-bit BMP (scripts/render-windows-pictures.sh makes PNGs).
// Answers the exit status: 0 written, 1 not, 2 an unknown NAME.
int RenderPicture(const std::string& name, const std::string& file);

// Writes what the screen shows of `window`, its frame included, to `path`.
bool SaveWindowPicture(HWND window, const std::string& path);

}  // namespace wingui
