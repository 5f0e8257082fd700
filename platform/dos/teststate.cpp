// The base services' state that tests set or read (teststate.h): empty, silent and as the
// system starts unless a test changes it.
#include "platform/dos/failures.h"

#include "platform/dos/dos.h"
#include "platform/dos/teststate.h"

namespace platform {

std::atomic<unsigned>& InjectedFailures() {
  static std::atomic<unsigned> calls{0};
  return calls;
}

bool FailureInjected(FailingCall call) {
  return (InjectedFailures().load(std::memory_order_relaxed) & FailureBit(call)) != 0;
}

std::atomic<unsigned>& InterruptedWaits() {
  static std::atomic<unsigned> waits{0};
  return waits;
}

BeepLog& Beeps() {
  static BeepLog log;
  return log;
}

std::atomic<ULONG>& HardErrorFlags() {
  static std::atomic<ULONG> flags{FERR_ENABLEHARDERR};
  return flags;
}

}  // namespace platform
