// The time source behind the clock calls: calendar checks, the manual and virtual clocks,
// the installed clock with its zone field, DosGetDateTime and DosSetDateTime.
#include "platform/dos/timesource.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/dos/clock_days.h"
#include "platform/dos/dos.h"

namespace platform {
namespace {

constexpr int FirstYear = FirstClockYear;
constexpr int LastYear = LastClockYear;
constexpr std::int64_t Epoch1980Ms = LocalMsOf(WallTime{});
constexpr int MsPerHundredth = 10;

Milliseconds SteadyNow() {
  return std::chrono::duration_cast<Milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// Runs in real time from its start: the wall time is the steady clock plus a fixed
// distance, which Set moves.
class VirtualClock final : public TimeSource {
 public:
  explicit VirtualClock(const WallTime& start) { Set(start); }

  WallTime Now() const override { return WallTimeOfLocalMs(SteadyNow().count() + distance_); }
  Milliseconds Monotonic() const override { return SteadyNow(); }
  APIRET Set(const WallTime& t) override {
    distance_ = LocalMsOf(t) - SteadyNow().count();
    return NO_ERROR;
  }
  SHORT InitialZone() const override { return -1; }

 private:
  std::atomic<std::int64_t> distance_{0};
};

// The installed clock and the zone field, which belongs to the layer: no clock keeps it.
struct ClockLayer {
  std::mutex lock;
  std::unique_ptr<TimeSource> clock;
  SHORT zone = -1;
  std::optional<WallTime> lastReading;  // to hundredths, as DosGetDateTime gave it
};

ClockLayer& Layer() {
  // Never destroyed: exit routines may still read the clock.
  static ClockLayer& layer = *new ClockLayer;
  return layer;
}

TimeSource& ClockOf(ClockLayer& layer) {
  if (!layer.clock) {
    layer.clock = MakeHostClock();
    layer.zone = layer.clock->InitialZone();
  }
  return *layer.clock;
}

// Two digits or four, nothing else; false when a character is not a digit.
bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int* value) {
  if (text.size() < pos + count) return false;
  *value = 0;
  for (char c : text.substr(pos, count)) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool ValidWallTime(const WallTime& t) {
  return t.year >= FirstYear && t.year <= LastYear && t.month >= 1 && t.month <= 12 &&
         t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 &&
         t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60 &&
         t.millisecond >= 0 && t.millisecond < 1000;
}

int WeekdayOf(int year, int month, int day) {
  return WeekdayOfDays(DaysFromCivil(year, month, day));
}

ManualClock::ManualClock(const WallTime& start) : wallMs_(LocalMsOf(start) - Epoch1980Ms) {}

WallTime ManualClock::Now() const { return WallTimeOfLocalMs(wallMs_ + Epoch1980Ms); }

Milliseconds ManualClock::Monotonic() const { return monotonic_; }

APIRET ManualClock::Set(const WallTime& t) {
  wallMs_ = LocalMsOf(t) - Epoch1980Ms;
  return NO_ERROR;
}

void ManualClock::Advance(Milliseconds step) {
  if (step.count() <= 0) return;  // monotonic time never goes back
  wallMs_ += step.count();
  monotonic_ += step;
}

std::unique_ptr<TimeSource> MakeVirtualClock(const WallTime& start) {
  return std::make_unique<VirtualClock>(start);
}

std::unique_ptr<TimeSource> InstallTimeSource(std::unique_ptr<TimeSource> clock) {
  ClockLayer& layer = Layer();
  std::lock_guard guard(layer.lock);
  std::unique_ptr<TimeSource> old = std::move(layer.clock);
  layer.clock = std::move(clock);
  layer.lastReading.reset();
  if (layer.clock) layer.zone = layer.clock->InitialZone();
  return old;
}

TimeSource& CurrentTimeSource() {
  ClockLayer& layer = Layer();
  std::lock_guard guard(layer.lock);
  return ClockOf(layer);
}

// text = YYYY "-" MM "-" DD "T" HH ":" MM [ ":" SS ]
bool ParseWallTime(const char* text, WallTime* out) {
  if (text == nullptr || out == nullptr) return false;
  const std::string_view s(text);
  constexpr std::size_t WithoutSeconds = 16;
  constexpr std::size_t WithSeconds = 19;
  if (s.size() != WithoutSeconds && s.size() != WithSeconds) return false;
  WallTime t;
  const bool read = ReadDigits(s, 0, 4, &t.year) && s[4] == '-' && ReadDigits(s, 5, 2, &t.month) &&
                    s[7] == '-' && ReadDigits(s, 8, 2, &t.day) && s[10] == 'T' &&
                    ReadDigits(s, 11, 2, &t.hour) && s[13] == ':' &&
                    ReadDigits(s, 14, 2, &t.minute) &&
                    (s.size() == WithoutSeconds || (s[16] == ':' && ReadDigits(s, 17, 2, &t.second)));
  if (!read || !ValidWallTime(t)) return false;
  *out = t;
  return true;
}

}  // namespace platform

using platform::WallTime;

APIRET DosGetDateTime(DATETIME* dt) {
  if (dt == nullptr) return ERROR_INVALID_PARAMETER;
  platform::ClockLayer& layer = platform::Layer();
  std::lock_guard guard(layer.lock);
  WallTime now = platform::ClockOf(layer).Now();
  now.millisecond -= now.millisecond % platform::MsPerHundredth;
  dt->hours = static_cast<UCHAR>(now.hour);
  dt->minutes = static_cast<UCHAR>(now.minute);
  dt->seconds = static_cast<UCHAR>(now.second);
  dt->hundredths = static_cast<UCHAR>(now.millisecond / platform::MsPerHundredth);
  dt->day = static_cast<UCHAR>(now.day);
  dt->month = static_cast<UCHAR>(now.month);
  dt->year = static_cast<USHORT>(now.year);
  dt->timezone = layer.zone;
  dt->weekday = static_cast<UCHAR>(platform::WeekdayOf(now.year, now.month, now.day));
  layer.lastReading = now;
  return NO_ERROR;
}

APIRET DosSetDateTime(const DATETIME* dt) {
  if (dt == nullptr) return ERROR_INVALID_PARAMETER;
  constexpr int HundredthsPerSecond = 100;
  if (dt->hundredths >= HundredthsPerSecond) return ERROR_TS_DATETIME;
  const WallTime t{dt->year,    dt->month,   dt->day,
                   dt->hours,   dt->minutes, dt->seconds,
                   dt->hundredths * platform::MsPerHundredth};
  if (!platform::ValidWallTime(t)) return ERROR_TS_DATETIME;
  platform::ClockLayer& layer = platform::Layer();
  std::lock_guard guard(layer.lock);
  // Writing back what was just read only changes the zone field: stepping the clock to a
  // reading already behind it would lose the time that passed in between.
  if (layer.lastReading != t) {
    if (const APIRET rc = platform::ClockOf(layer).Set(t); rc != NO_ERROR) return rc;
    layer.lastReading.reset();
  }
  layer.zone = dt->timezone;
  return NO_ERROR;
}
