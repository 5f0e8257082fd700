// The end of the process as the layer runs it: the exit-list routines first, then the
// end-of-run actions of module initialisation (support/init.h).
#pragma once

namespace platform {

// Registers an action to run once after the exit-list routines, the last registered first.
void AfterExitList(void (*action)());

}  // namespace platform
