// State of the base services that only the test support library sets or reads: the calls
// that are to fail, the waits that are to be cut short, what DosBeep was asked for (and
// whether it may ring the terminal's bell), and the flags of the latest DosError. Included
// by the services themselves and by tests/common; the program reaches none of it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dos/failures.h"
#include "platform/dos/os2def.h"

namespace platform {

// One bit a FailingCall.
std::atomic<unsigned>& InjectedFailures();
constexpr unsigned FailureBit(FailingCall call) { return 1u << static_cast<unsigned>(call); }

// How many of the next mutex requests and event waits on valid handles give
// ERROR_INTERRUPT without waiting or taking anything, as a wait cut short by a signal would.
std::atomic<unsigned>& InterruptedWaits();

struct BeepLog {
  std::mutex lock;
  unsigned count = 0;  // accepted DosBeep calls
  ULONG frequency = 0;
  ULONG duration = 0;
  bool muted = false;  // true: the terminal's bell stays silent
};
BeepLog& Beeps();

// FERR_ENABLEHARDERR until DosError is called.
std::atomic<ULONG>& HardErrorFlags();

// The file the host's own zone is read from: /etc/localtime, unless a test names another so
// that what it sees does not depend on the machine's zone.
std::string& HostZonePath();

}  // namespace platform
