// The host clock made from its inputs: the zone data file (UTC when it is missing), the
// reader of the machine's time in UTC and the setter that would change it. MakeHostClock
// gives it the machine's own; the platform's tests give it a machine of their own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/dos/timesource.h"

namespace platform {

using RealTimeReader = std::function<std::chrono::sys_time<Milliseconds>()>;
std::unique_ptr<TimeSource> MakeHostClockFrom(const char* zoneFile, RealTimeReader now,
                                              HostClockSetter setter);

}  // namespace platform
