// The platform's table of calls that are to fail; empty unless a test fills it.
#include "platform/dos/failures.h"

#include "platform/dos/failuretable.h"

namespace platform {

std::atomic<unsigned>& InjectedFailures() {
  static std::atomic<unsigned> calls{0};
  return calls;
}

bool FailureInjected(FailingCall call) {
  return (InjectedFailures().load(std::memory_order_relaxed) & FailureBit(call)) != 0;
}

}  // namespace platform
