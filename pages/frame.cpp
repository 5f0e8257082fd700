// The anchor block of the window-system connection, kept for the pages' timers and the main
// window's switch entry.
#include "pages/frame.h"

namespace {

HAB anchor = 0;

}  // namespace

HAB PMAnchor() { return anchor; }

void SetPMAnchor(HAB opened) { anchor = opened; }
