// Day counts of the proleptic Gregorian calendar and wall times as millisecond counts,
// shared by the clocks and the host zone.
#pragma once

#include <cstdint>

#include "platform/dos/timesource.h"

namespace platform {

inline constexpr std::int64_t SecondsPerDay = 86400;

constexpr bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date (negative before it); month 1..12.
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromCivil.
constexpr CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// The weekday (0 Sunday .. 6 Saturday) of a day counted as DaysFromCivil counts it.
constexpr int WeekdayOfDays(std::int64_t days) {
  return static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}

// Floor division, so that times before 1970 fall into the right day.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

inline constexpr std::int64_t MsPerSecond = 1000;
inline constexpr std::int64_t MsPerDay = SecondsPerDay * MsPerSecond;

// A wall time as milliseconds since 1970-01-01 00:00 of the same (local) calendar.
constexpr std::int64_t LocalMsOf(const WallTime& t) {
  const std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return days * MsPerDay + ((t.hour * 60 + t.minute) * 60 + t.second) * MsPerSecond + t.millisecond;
}

constexpr WallTime WallTimeOfLocalMs(std::int64_t ms) {
  const std::int64_t days = FloorDiv(ms, MsPerDay);
  std::int64_t rest = ms - days * MsPerDay;
  const CivilDate date = CivilFromDays(days);
  WallTime t;
  t.year = static_cast<int>(date.year);
  t.month = date.month;
  t.day = date.day;
  t.millisecond = static_cast<int>(rest % MsPerSecond);
  rest /= MsPerSecond;
  t.second = static_cast<int>(rest % 60);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.hour = static_cast<int>(rest / 3600);
  return t;
}

}  // namespace platform
