// End-of-run actions: the platform runs them after the exit-list routines.
#include "support/init.h"

#include "platform/dos/endofrun.h"

void velmora::AtEndOfRun(void (*action)()) { platform::AfterExitList(action); }
