// Hooks for tests only: they let a test reach states of the base services that a real run
// reaches by chance (an interrupted wait) or must never reach (the machine's clock set).
#pragma once

#include <functional>
#include <memory>

#include "platform/dos/os2def.h"
#include "platform/dos/timesource.h"

namespace platform::testing {

// The next `count` mutex requests and event waits on valid handles give ERROR_INTERRUPT
// without waiting or taking anything, as a wait cut short by a signal would.
void InterruptNextWaits(unsigned count);

// A host clock whose inputs are the test's: the zone data file (UTC when it is missing),
// the machine's time in UTC and the setter that would change it.
using RealTimeReader = std::function<std::chrono::sys_time<Milliseconds>()>;
std::unique_ptr<TimeSource> MakeHostClock(const char* zoneFile, RealTimeReader now,
                                          HostClockSetter setter);

// The file the host's own zone is read from (HostZoneFile), in place of /etc/localtime, so
// that what a test sees does not depend on the machine's zone.
void UseHostZoneFile(const char* path);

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
