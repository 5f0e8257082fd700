// The TZ interpreter: a standard zone, its offset and a summer-time rule list.
//
//   "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600"
//    CET          standard zone name, not examined
//    -1           offset in hours, east of Greenwich: baseOffset = -60 minutes
//    CEST,        summer zone name, not examined, up to the first comma
//    3,-1,0,7200  start: month 3, last (-1) Sunday (0), 7200 s after midnight = 02:00
//    10,-1,0,10800  end: last Sunday of October at 03:00, read in summer time
//    3600         shift: the clock goes one hour forward, shift = 60 minutes
//
// Without a rule list ("EST5", "EST5EDT", "EST5EDT,") the default list
// "3,2,0,7200,11,1,0,7200,3600" applies. Offsets are minutes, positive west of Greenwich.
//
// Grammar (a text ends at its first NUL or at the end of its array):
//   tz         = name offset summerName [ "," ruleList ]
//   name       = { any character except an offset start }
//   offset     = [ "+" | "-" ] digit number [ ":" number [ ":" { digit } ] ]
//   summerName = { any character except "," }
//   ruleList   = change change shift { any character }
//   change     = field field field field          month, week, day, time in seconds
//   field      = numberStart number [ "," ]
//   shift      = digit number                     seconds, 0 to 86399
//   number     = [ "+" | "-" ] { digit }          no digits read as 0
//   offset start = "+" | "-" | "," | digit;  numberStart = "+" | "-" | digit
//
// A number beyond the signed 32-bit range, an offset whose minutes overflow, and a
// baseOffset or baseOffset - shift outside -32768..32767 (the clock's 16-bit zone field)
// make the text invalid.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/dos/os2def.h"
#include "zone/calendar.h"

// One change of the clock.
struct ChangeRule {
  LONG month = 0;  // 1..12
  LONG week = 0;   // 1..4 from the month's start, -1..-4 from its end, 0: day is a date
  LONG day = 0;    // weekday 0 (Sunday)..6, or a day of the month 1..31 when week is 0
  LONG time = 0;   // local seconds after midnight, 0..86399
};

struct ZoneRule {
  bool valid = false;
  ChangeRule start;
  ChangeRule end;
  LONG baseOffset = 0;  // standard offset, minutes west
  LONG shift = 0;       // summer time is baseOffset - shift
};

struct SummerInfo {
  TimePoint nextStart;
  TimePoint nextEnd;
  bool noSummerTime = false;  // start and end on the same minute
  bool summerNow = false;
};

// Shared with the Clock page's notify level.
enum CountdownUnit : ULONG {
  CountdownDays = 0,
  CountdownHours = 1,
  CountdownMinutes = 2,
  CountdownSeconds = 3,
};
// Each unit's English word, which is also its language key.
inline constexpr const char* CountdownUnitWords[] = {"days", "hours", "minutes", "seconds"};

struct Countdown {
  ULONG amount = 0;  // 0: the change has been reached
  CountdownUnit unit = CountdownSeconds;
};

struct ZoneEvaluation {
  DATETIME nextStart;  // date, hours and minutes; seconds and hundredths 0
  DATETIME nextEnd;
  LONG offset = 0;  // in force now, minutes west
};

inline constexpr char DefaultRuleList[] = "3,2,0,7200,11,1,0,7200,3600";
inline constexpr char ChangeDateFormat[] = "ddd, yyyy-mmm-dd";
inline constexpr char InvalidOffsetText[] = "??";

void InitZoneRules();

// Replaces the variable's record with the parse of text; gives its valid flag.
bool ParseZone(std::span<const char> text, std::unique_ptr<ZoneRule>& rule);

// The two names of a text, which the rules do not examine: "CET" and "CEST" of
// "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600". Empty where the text has none.
struct ZoneNames {
  std::string standard;
  std::string summer;
};
ZoneNames ReadZoneNames(std::span<const char> text);

// Replaces the variable's record with the rule evaluated at the clock's present minute,
// and stores the offset in force in the clock's zone field (SetClockZone) unless the zone
// has no summer time.
ZoneEvaluation EvaluateZone(const ZoneRule& rule, std::unique_ptr<SummerInfo>& summer);

// For a valid rule: EvaluateZone, the offset in force into offsetText and, unless the zone
// has no summer time, the next start and end dates ("ddd, yyyy-mmm-dd"). For an invalid
// or missing rule: "??" into offsetText and noSummerTime set (a record is created when
// the variable holds none); the date texts are left alone.
void DescribeZone(const ZoneRule* rule, std::unique_ptr<SummerInfo>& summer,
                  std::span<char> offsetText, std::span<char> startText, std::span<char> endText);

// The point the rule names in the given year; a rule that ParseZone would refuse gives
// day 0, minute 0 of the year.
TimePoint RuleDate(ULONG year, const ChangeRule& rule);

// "+0530" for -330, "-0500" for 300, "-0000" for 0; 100 hours or more keep all their digits.
void FormatZoneOffset(LONG offset, std::span<char> text);

// Time from the clock's present second to the next change, in a unit that suits a display.
Countdown TimeToNextChange(const SummerInfo& summer);
