// Hooks for tests only: they let a test reach states of the base services that a real run
// reaches by chance (an interrupted wait) and hear what would ring the bell.
#pragma once

#include <functional>
#include <memory>

#include "platform/dos/os2def.h"
#include "platform/dos/timesource.h"

namespace platform::testing {

// The next `count` mutex requests and event waits on valid handles give ERROR_INTERRUPT
// without waiting or taking anything, as a wait cut short by a signal would.
void InterruptNextWaits(unsigned count);

struct BeepRecord {
  unsigned count = 0;  // accepted DosBeep calls
  ULONG frequency = 0;
  ULONG duration = 0;
};
BeepRecord Beeps();
// Keeps DosBeep from ringing the terminal's bell while tests run.
void MuteBell(bool muted);

// The flags of the latest DosError call (FERR_ENABLEHARDERR until one is made).
ULONG HardErrorFlags();

}  // namespace platform::testing
