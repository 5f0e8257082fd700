// The POSIX form of a TZ text, as the C library and the tz database's files write it:
//
//   "CET-1CEST,M3.5.0,M10.5.0/3"
//    CET             standard zone name (three or more letters, or <...> as in "<+03>")
//    -1              offset in hours, west of Greenwich: -1 is one hour east
//    CEST            summer zone name; its offset, when not given, is one hour east of it
//    M3.5.0          summer time starts in month 3, week 5 (the last), weekday 0 (Sunday),
//                    at 02:00 standard time (the default time)
//    M10.5.0/3       and ends on the last Sunday of October at 03:00 summer time
//
// Grammar:
//   rule   = name offset [ name [ offset ] [ "," change "," change ] ]
//   name   = letter letter letter { letter } | "<" { any but ">" } ">"
//   offset = [ "+" | "-" ] hh [ ":" mm [ ":" ss ] ]       hours 0..24
//   change = ( "J" n | n | "M" m "." w "." d ) [ "/" time ]
//   time   = [ "+" | "-" ] hhh [ ":" mm [ ":" ss ] ]      hours 0..167, default 02:00
// A summer zone without changes has the C library's customary ones, second Sunday of
// March to first Sunday of November.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct PosixZoneRule {
  struct Change {
    enum Kind { JulianNoLeap, ZeroBasedDay, MonthWeekDay } kind = MonthWeekDay;
    int day = 0;    // Jn: 1..365 (29 February never counted), n: 0..365, Mm.w.d: the weekday d
    int week = 0;   // 1..5, 5 = the last
    int month = 0;  // 1..12
    std::int32_t time = 7200;  // seconds after local midnight, -167 to 167 hours
  };
  std::string standardName;         // without the angle brackets
  std::int32_t standardOffset = 0;  // seconds east of Greenwich
  std::string summerName;
  std::optional<std::int32_t> summerOffset;  // none: no summer time
  Change start, end;
};

// nullopt when the text does not follow the grammar.
std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text);
