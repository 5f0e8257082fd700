// The main operation: connection, every module's start-up, the main window, the final loop.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "pages/frame.h"

int VelmoraMain() {
  InitPM();
  InitMainWindow();
  const HAB anchor = PMAnchor();
  RunMainWindow();
  // The main window's close posted the quit message; it ends this loop once the rest of
  // the queue has been handled.
  QMSG message;
  while (WinGetMsg(anchor, &message, 0, 0, 0)) WinDispatchMsg(anchor, &message);
  return 0;
}
