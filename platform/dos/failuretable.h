// The table behind FailureInjected: one bit a call. Included by the platform's own
// failures.cpp and by the test support library, which alone sets bits.
#pragma once

#include <atomic>

#include "platform/dos/failures.h"

namespace platform {

std::atomic<unsigned>& InjectedFailures();

constexpr unsigned FailureBit(FailingCall call) { return 1u << static_cast<unsigned>(call); }

}  // namespace platform
