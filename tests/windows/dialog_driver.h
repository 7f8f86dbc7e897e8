#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Drives the window program's dialogs as the Wine tests need: through
// messages to their controls by ID, from this (the windows') thread.
namespace dialog_driver {

// Runs `drive` with the next dialog or message box that opens on this thread,
// from inside its modal loop (a timer that loop dispatches looks for it). A
// dialog that `drive` leaves open is closed with IDCANCEL.
void WhenDialogOpens(std::function<void(HWND)> drive);
// No longer waits for a dialog.
void StopDriving();

// A click on a button, as BN_CLICKED reaches its dialog.
void Click(HWND dialog, int id);
// The lines of a list box, top to bottom.
std::vector<std::string> ListBoxLines(HWND dialog, int id);
// The texts of a report-style list view, row by row.
std::vector<std::vector<std::string>> ListViewRows(HWND dialog, int id);
// The rows a list view shows selected.
std::vector<int> ListViewSelection(HWND dialog, int id);
// Selects exactly `rows` in a list view, as the keyboard or the mouse would.
void SelectListViewRows(HWND dialog, int id, const std::vector<int>& rows);
// The caption of a window.
std::string WindowText(HWND window);

}  // namespace dialog_driver
