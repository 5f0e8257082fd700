// Makes the terminal display driver: Velmora's windows drawn with ncurses in the terminal
// the process runs in, worked with the keyboard and, where the terminal reports it, the mouse.
//
// Keys: Tab / Shift-Tab (or Down / Up) move the focus through the tab stops; Space or Enter
// presses the focused button or chooses the focused radio button; in an entry field Left,
// Right, Home (Ctrl-A), End (Ctrl-E), Backspace, Delete, Ctrl-U (delete to the start) and
// Ctrl-K (delete to the end); F2 / F3 / F4, Alt-1 .. Alt-9 and Ctrl-PageUp / Ctrl-PageDown
// turn the notebook page; F6 opens the font list for the page under the focus; Esc closes a
// dialog; F10, Ctrl-Q and Ctrl-C close the main window; Ctrl-L draws the screen afresh.
#pragma once

#include <memory>

#include "platform/pm/driver.h"

namespace terminaldriver {

// nullptr when standard input and output are not a terminal or curses cannot drive it.
// The caller installs the driver with pm::SetDriver; destroying it gives the terminal back.
std::unique_ptr<pm::Driver> MakeTerminalDriver();

}  // namespace terminaldriver
