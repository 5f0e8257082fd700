// Calendar points of the time-zone code, and the clock's time-zone field.
//
// A TimePoint names a minute of a year without any epoch:
//
//   15 March 2024 10:30 (a Friday)  ->  {year 2024, dayOfYear 74, minuteOfDay 630, weekday 5}
//
// Every year divisible by 4 is a leap year (exact for 1901 to 2099); in a leap year
// 29 February is day 59 and 1 March day 60, in other years 1 March is day 59. Days never
// run across years; only MinutesBetween looks into the following year.
#pragma once

#include "platform/dos/os2def.h"

struct TimePoint {
  ULONG year = 0;
  ULONG dayOfYear = 0;    // 0 = 1 January
  ULONG minuteOfDay = 0;  // hours * 60 + minutes
  UCHAR weekday = 0;      // 0 = Sunday
};

// Days of a common year before the first of month m (1..12); entry 13 is 365.
inline constexpr ULONG CumulativeDays[14] = {0,   0,   31,  59,  90,  120, 151,
                                             181, 212, 243, 273, 304, 334, 365};

constexpr bool IsLeapYear(ULONG year) { return year % 4 == 0; }
constexpr ULONG DaysInYear(ULONG year) { return IsLeapYear(year) ? 366 : 365; }

void InitCalendar();

// The weekday field is copied; seconds, hundredths and the zone field are dropped.
TimePoint TimePointFromDateTime(const DATETIME& dt);
// The clock's present local date and time.
TimePoint CurrentTimePoint();
// Seconds and hundredths are 0; the zone field is -1.
DATETIME DateTimeFromTimePoint(const TimePoint& p);
// Sets weekday from year and dayOfYear.
void FillWeekday(TimePoint& p);
// Year, day and minute equal; the weekday plays no part.
bool SameTimePoint(const TimePoint& a, const TimePoint& b);
// a strictly later than b.
bool IsLater(const TimePoint& a, const TimePoint& b);
// Minutes from a to b; a later year of b counts as the year after a's.
LONG MinutesBetween(const TimePoint& a, const TimePoint& b);

// Stores offset (minutes, positive west) in the clock's time-zone field without moving the
// clock: the reading and the write-back run in a must-complete section at time-critical
// priority, and nothing is written when the field already holds the offset. An offset
// that does not fit the 16-bit field leaves the clock alone. The thread ends at regular
// priority.
void SetClockZone(LONG offset);

// The system calls SetClockZone makes, so that a test can watch them.
struct ClockZoneCalls {
  APIRET (*enterMustComplete)(ULONG* nesting);
  APIRET (*exitMustComplete)(ULONG* nesting);
  APIRET (*setPriority)(ULONG scope, ULONG priorityClass, LONG delta, ULONG id);
  APIRET (*getDateTime)(DATETIME* dt);
  APIRET (*setDateTime)(const DATETIME* dt);
};
void SetClockZone(LONG offset, const ClockZoneCalls& calls);
