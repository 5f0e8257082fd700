// Switches and readers of the base services for tests: platform calls made to fail, waits
// cut short, the beeps asked for, the hard-error flags. They reach the services through
// platform/dos/teststate.h; the program has none of them.
//
//   testsupport::FailingPlatformCall noWindows(platform::FailingCall::WinInitialize);
//   VelmoraMain();  // beeps and ends with status 1
#pragma once

#include "platform/dos/failures.h"
#include "platform/dos/os2def.h"

namespace testsupport {

// From now on `call` fails every time (in this process and in children forked meanwhile),
// or works again.
void FailPlatformCall(platform::FailingCall call, bool fail = true);

class FailingPlatformCall {
 public:
  explicit FailingPlatformCall(platform::FailingCall call) : call_(call) {
    FailPlatformCall(call_);
  }
  ~FailingPlatformCall() { FailPlatformCall(call_, false); }
  FailingPlatformCall(const FailingPlatformCall&) = delete;
  FailingPlatformCall& operator=(const FailingPlatformCall&) = delete;

 private:
  platform::FailingCall call_;
};

}  // namespace testsupport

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

// The file the host's own zone is read from (HostZoneFile), in place of /etc/localtime, so
// that what a test sees does not depend on the machine's zone.
void UseHostZoneFile(const char* path);

}  // namespace platform::testing
