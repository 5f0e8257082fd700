// The one time source behind every reading of the clock and every timer.
//
//   host clock    — the machine's clock, local time from the host's own zone
//                   (/etc/localtime, never the TZ variable, which belongs to the program)
//   virtual clock — starts at a given local time and runs in real time
//   manual clock  — stands still until a test advances it
//
// Wall time and monotonic time come from the same source, so a manual clock advanced by
// 250 ms moves both, and timers (platform/pm) fire exactly as the wall clock says.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dos/os2def.h"

namespace platform {

// A local calendar time, milliseconds included. Fields are plain numbers; `Valid`
// says whether they name a real time in the clock's range (years 1980 to 2079).
struct WallTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const WallTime&, const WallTime&) = default;
};

// The years a clock reading can have.
inline constexpr int FirstClockYear = 1980;
inline constexpr int LastClockYear = 2079;
bool ValidWallTime(const WallTime& t);
// Day of the week, 0 = Sunday, by the proleptic Gregorian calendar.
int WeekdayOf(int year, int month, int day);

using Milliseconds = std::chrono::milliseconds;

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual WallTime Now() const = 0;
  // Never goes back; the timers' reference.
  virtual Milliseconds Monotonic() const = 0;
  // Sets the wall time (already validated). Gives NO_ERROR, or a code when refused
  // (the host clock without permission).
  virtual APIRET Set(const WallTime& t) = 0;
  // The zone field a new clock starts with: the host's current offset in minutes west
  // for the host clock, -1 for virtual and manual clocks.
  virtual SHORT InitialZone() const = 0;
};

class ManualClock final : public TimeSource {
 public:
  explicit ManualClock(const WallTime& start);
  WallTime Now() const override;
  Milliseconds Monotonic() const override;
  APIRET Set(const WallTime& t) override;
  SHORT InitialZone() const override { return -1; }
  // Moves wall and monotonic time forward together.
  void Advance(Milliseconds step);

 private:
  std::int64_t wallMs_;  // milliseconds since 1980-01-01 00:00 local
  Milliseconds monotonic_{0};
};

// Sets the machine's clock to a UTC instant; gives 0 or an errno value (EPERM when the
// process may not). Without one the host clock uses clock_settime(CLOCK_REALTIME); tests
// give a fake so that they never set the machine's clock.
using HostClockSetter = std::function<int(std::chrono::sys_time<Milliseconds>)>;

std::unique_ptr<TimeSource> MakeHostClock(HostClockSetter setter = nullptr);
std::unique_ptr<TimeSource> MakeVirtualClock(const WallTime& start);

// Installs the clock behind DosGetDateTime, DosSetDateTime and the timers; the zone
// field restarts at the new clock's InitialZone. Without a call the host clock is used.
// Gives back the clock it replaces (none while the host clock was never used); installing
// none goes back to the host clock.
std::unique_ptr<TimeSource> InstallTimeSource(std::unique_ptr<TimeSource> clock);
TimeSource& CurrentTimeSource();

// Parses "YYYY-MM-DDTHH:MM[:SS]" (the --at option) into a valid wall time.
bool ParseWallTime(const char* text, WallTime* out);

}  // namespace platform
