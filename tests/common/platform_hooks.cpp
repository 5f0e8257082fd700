// The base services' test switches and readers, through their test state.
#include "tests/common/platform_hooks.h"

#include "platform/dos/teststate.h"

namespace testsupport {

// Tests set and read the base services' shared state here: a mask with a bit for each call that is
// to fail, a count of waits to interrupt, the locked beep log, the hard-error flags and the host
// zone path.
void FailPlatformCall(platform::FailingCall call, bool fail) {
  const unsigned bit = platform::FailureBit(call);
  if (fail)
    platform::InjectedFailures().fetch_or(bit);
  else
    platform::InjectedFailures().fetch_and(~bit);
}

}  // namespace testsupport

namespace platform::testing {

void InterruptNextWaits(unsigned count) { platform::InterruptedWaits() = count; }

BeepRecord Beeps() {
  platform::BeepLog& log = platform::Beeps();
  std::lock_guard guard(log.lock);
  // The three values are copied while the lock is held, so they belong together.
  return {log.count, log.frequency, log.duration};
}

void MuteBell(bool muted) {
  platform::BeepLog& log = platform::Beeps();
  std::lock_guard guard(log.lock);
  log.muted = muted;
}

ULONG HardErrorFlags() { return platform::HardErrorFlags(); }

void UseHostZoneFile(const char* path) { platform::HostZonePath() = path; }

}  // namespace platform::testing
