// Calendar arithmetic on TimePoints and the write of the clock's time-zone field.
#include "zone/calendar.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "support/init.h"

namespace {

// Converts between dates and minute-level points of a year, compares and subtracts such points,
// and writes the clock's zone field. Both conversions use the common-year month table, so each has
// to correct for the leap day itself. The point functions work on their arguments alone.
bool calendarReady = false;

constexpr ULONG MinutesPerDay = 1440;
constexpr ULONG LeapDay = 59;  // 29 February as a day of a leap year

ULONG MonthLength(ULONG month) { return CumulativeDays[month + 1] - CumulativeDays[month]; }

}  // namespace

void InitCalendar() {
  velmora::RunOnce(calendarReady, [] {});
}

TimePoint TimePointFromDateTime(const DATETIME& dt) {
  TimePoint p;
  p.year = dt.year;
  // A month outside 1 to 12 counts as January, which keeps the table index valid.
  const ULONG month = dt.month >= 1 && dt.month <= 12 ? dt.month : 1;
  p.dayOfYear = dt.day - 1 + CumulativeDays[month];
  if (IsLeapYear(p.year) && month > 2) ++p.dayOfYear;
  p.minuteOfDay = dt.hours * 60u + dt.minutes;
  p.weekday = dt.weekday;
  return p;
}

TimePoint CurrentTimePoint() {
  DATETIME dt;
  DosGetDateTime(&dt);
  return TimePointFromDateTime(dt);
}

DATETIME DateTimeFromTimePoint(const TimePoint& p) {
  DATETIME dt;
  dt.year = static_cast<USHORT>(p.year);
  ULONG d = p.dayOfYear;
  ULONG month = 1;
  // The common-year table has no place for 29 February, so it is set directly. Later days of a
  // leap year drop by one to fit the table: day 60 becomes 59, which comes out as 1 March.
  if (IsLeapYear(p.year) && d == LeapDay) {
    month = 2;
    d = 28;
  } else {
    if (IsLeapYear(p.year) && d > LeapDay) --d;
    // A day past the year's end stays in December rather than naming a thirteenth month.
    while (month < 12 && d >= MonthLength(month)) d -= MonthLength(month++);
  }
  dt.month = static_cast<UCHAR>(month);
  dt.day = static_cast<UCHAR>(d + 1);
  dt.hours = static_cast<UCHAR>(p.minuteOfDay / 60);
  dt.minutes = static_cast<UCHAR>(p.minuteOfDay % 60);
  dt.seconds = 0;
  dt.hundredths = 0;
  dt.timezone = -1;
  dt.weekday = p.weekday;
  return dt;
}

void FillWeekday(TimePoint& p) {
  // Four years are 1461 days, five more than whole weeks, hence 5 * q. For 2024, q is 506 and w is
  // 2, so day 74 gives (2 + 74 + 6) % 7 = 5, a Friday.
  const ULONG q = p.year / 4;
  const ULONG r = p.year % 4;
  ULONG w = (5 * q + 6) % 7;
  if (r != 0) w = (w + r + 1) % 7;
  p.weekday = static_cast<UCHAR>((w + p.dayOfYear + 6) % 7);
}

bool SameTimePoint(const TimePoint& a, const TimePoint& b) {
  return a.year == b.year && a.dayOfYear == b.dayOfYear && a.minuteOfDay == b.minuteOfDay;
}

bool IsLater(const TimePoint& a, const TimePoint& b) {
  if (a.year != b.year) return a.year > b.year;
  if (a.dayOfYear != b.dayOfYear) return a.dayOfYear > b.dayOfYear;
  return a.minuteOfDay > b.minuteOfDay;
}

LONG MinutesBetween(const TimePoint& a, const TimePoint& b) {
  // Signed, so an earlier b in the same year gives a negative result. 31 December 2023 23:00 to 1
  // January 2024 01:00 is 365 - 364 + 0 = 1 day, then 1440 + 60 - 1380 = 120 minutes.
  std::int64_t days;
  if (b.year > a.year)
    days = std::int64_t{DaysInYear(a.year)} - a.dayOfYear + b.dayOfYear;
  else
    days = std::int64_t{b.dayOfYear} - a.dayOfYear;
  return static_cast<LONG>(days * MinutesPerDay + b.minuteOfDay - std::int64_t{a.minuteOfDay});
}

void SetClockZone(LONG offset) {
  static constexpr ClockZoneCalls dosCalls{DosEnterMustComplete, DosExitMustComplete,
                                           DosSetPriority, DosGetDateTime, DosSetDateTime};
  SetClockZone(offset, dosCalls);
}

void SetClockZone(LONG offset, const ClockZoneCalls& calls) {
  if (offset < INT16_MIN || offset > INT16_MAX) return;
  ULONG nesting = 0;
  calls.enterMustComplete(&nesting);
  calls.setPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0);
  DATETIME dt;
  // The write-back carries the time read here, so a delay between the two calls would set the
  // clock back by that much; the priority is therefore raised first.
  calls.getDateTime(&dt);
  if (dt.timezone != offset) {
    dt.timezone = static_cast<SHORT>(offset);
    calls.setDateTime(&dt);
  }
  calls.setPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 0);
  calls.exitMustComplete(&nesting);
}
