// The host clock: the machine's UTC time shown in the host's own zone, set with
// clock_settime when the process is permitted.
#include <cerrno>
#include <ctime>

#include "platform/dos/clock_days.h"
#include "platform/dos/hostclock.h"
#include "platform/dos/hostzone.h"
#include "platform/dos/timesource.h"
#include "platform/dos/zonedb.h"

namespace platform {
namespace {

using UtcMs = std::chrono::sys_time<Milliseconds>;

UtcMs ReadRealClock() {
  return std::chrono::floor<Milliseconds>(std::chrono::system_clock::now());
}

// Returns 0 or the errno value, the convention Set relies on when it maps a setter's result to a
// return code.
int SetRealClock(UtcMs t) {
  const std::int64_t ms = t.time_since_epoch().count();
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(FloorDiv(ms, MsPerSecond));
  // The remainder is taken from the floored second, so it stays non-negative before 1970 too: -1
  // ms becomes tv_sec -1 and tv_nsec 999,000,000.
  spec.tv_nsec = static_cast<long>((ms - FloorDiv(ms, MsPerSecond) * MsPerSecond) * 1'000'000);
  return clock_settime(CLOCK_REALTIME, &spec) == 0 ? 0 : errno;
}

class HostClock final : public TimeSource {
 public:
  HostClock(HostZone zone, RealTimeReader now, HostClockSetter setter)
      : zone_(std::move(zone)), now_(std::move(now)), setter_(std::move(setter)) {}

  WallTime Now() const override {
    const std::int64_t utcMs = now_().time_since_epoch().count();
    // The offset is looked up by the UTC instant and added, so zones ahead of UTC have positive
    // offsets.
    const std::int32_t offset = zone_.OffsetAt(FloorDiv(utcMs, MsPerSecond));
    return WallTimeOfLocalMs(utcMs + offset * MsPerSecond);
  }

  // Read from the steady clock, so a change made through Set doesn't make it jump.
  Milliseconds Monotonic() const override {
    return std::chrono::duration_cast<Milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }

  APIRET Set(const WallTime& t) override {
    const std::int64_t localMs = LocalMsOf(t);
    const std::int64_t localSeconds = FloorDiv(localMs, MsPerSecond);
    // Only whole seconds go through the zone; the milliseconds are split off and added back, so
    // local 1,500 ms converts second 1 and keeps 500.
    const std::int64_t utcMs =
        zone_.ToUtc(localSeconds) * MsPerSecond + (localMs - localSeconds * MsPerSecond);
    const int error = setter_(UtcMs(Milliseconds(utcMs)));
    if (error == 0) return NO_ERROR;
    return error == EPERM || error == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
  }

  SHORT InitialZone() const override {
    const std::int64_t utcSeconds = FloorDiv(now_().time_since_epoch().count(), MsPerSecond);
    // The sign is reversed, giving minutes west of UTC: an offset of 3600 seconds yields -60, and
    // -18000 yields 300.
    return static_cast<SHORT>(-zone_.OffsetAt(utcSeconds) / 60);
  }

 private:
  HostZone zone_;
  RealTimeReader now_;
  HostClockSetter setter_;
};

}  // namespace

std::unique_ptr<TimeSource> MakeHostClock(HostClockSetter setter) {
  // An empty setter selects the real system clock.
  return MakeHostClockFrom(HostZoneFile().c_str(), ReadRealClock,
                           setter ? std::move(setter) : HostClockSetter(SetRealClock));
}

std::unique_ptr<TimeSource> MakeHostClockFrom(const char* zoneFile, RealTimeReader now,
                                              HostClockSetter setter) {
  // The zone file is loaded once here; the clock keeps that zone for its lifetime.
  return std::make_unique<HostClock>(HostZone::FromFile(zoneFile), std::move(now),
                                     std::move(setter));
}

}  // namespace platform
