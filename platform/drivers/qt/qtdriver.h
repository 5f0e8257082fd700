// Makes the Qt 6 display driver: real desktop windows on X11, Wayland or Qt's offscreen platform.
#pragma once

#include <memory>

#include "platform/pm/driver.h"

namespace qtdriver {

// Creates the QApplication unless one exists, giving it only the program's name (argv[0]):
// the program's own options are not Qt's. Gives nullptr when there is neither an application
// nor a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) to open.
// The caller installs the driver with pm::SetDriver before WinInitialize, which asks it for
// the desktop's size, and keeps it until after WinTerminate.
//
// The font palette opens with Ctrl+Shift+F in any Velmora window, or from "Font palette..."
// in the menu of the right mouse button.
std::unique_ptr<pm::Driver> MakeQtDriver(int& argc, char** argv);

}  // namespace qtdriver
