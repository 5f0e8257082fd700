// Fills the platform's table of calls that are to fail.
#include "tests/common/platform_failures.h"

#include "platform/dos/failuretable.h"

namespace testsupport {

void FailPlatformCall(platform::FailingCall call, bool fail) {
  const unsigned bit = platform::FailureBit(call);
  if (fail)
    platform::InjectedFailures().fetch_or(bit);
  else
    platform::InjectedFailures().fetch_and(~bit);
}

}  // namespace testsupport
