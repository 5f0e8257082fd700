// Velmora's TZ texts from and to the host's tz database and the POSIX rules of the C library.
//
//   Europe/Berlin   ->  "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600"
//   Asia/Tokyo      ->  "JST-9JST,1,0,1,0,1,0,1,0,0"   (start = end: no summer time)
//   Europe/Dublin   ->  "GMT0IST,3,-1,0,3600,10,-1,0,7200,3600"
//   Asia/Riyadh     ->  "STD-3STD,1,0,1,0,1,0,1,0,0"   (the database names it "+03")
//   America/Nuuk    ->  refused: summer time starts at -1:00, outside the day
//
// A zone converts when one text gives, under ParseZone and RuleDate, exactly the database's
// offsets and the same changes, to the minute, in every year from the given one to
// LastCheckedYear. A converted text always has the form the C library of CONFIG.SYS reads:
// a three-letter standard name, the offset, a three-letter summer name and the rule list.
// Names of letters keep their last three ("AEST" becomes "EST"); a name that is not three
// or more letters ("+03") becomes "STD" for the standard zone and "DST" for the summer zone.
//
// The other way, a valid text gives its POSIX rule ("CET-1CEST-2,M3.5.0/2:00,M10.5.0/3:00"),
// with the same names rule except that names of letters are kept whole.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/zonedb.h"
#include "zone/posixrule.h"
#include "zone/rules.h"

// The calendar of the rules counts every fourth year a leap year, which holds to 2099.
inline constexpr int LastCheckedYear = 2099;

// A converted text, or why there is none.
struct Conversion {
  std::string text;    // empty when refused
  std::string reason;  // set when refused
  explicit operator bool() const { return !text.empty(); }
};

// The text of a POSIX rule, exact by construction.
Conversion ConvertPosixRule(const PosixZoneRule& rule);
// The text of a database zone, checked against the database from fromYear on.
Conversion ConvertZone(const platform::ZoneData& zone, int fromYear);

// A year in which a text and the database differ: what each gives, as the year's changes
// ("03-29 02:00 +0100>+0200, 10-25 03:00 +0200>+0100") or its one offset ("+0900 all year").
struct YearDifference {
  int year = 0;
  std::string database;
  std::string text;
};
std::vector<YearDifference> CompareWithZone(const ZoneRule& rule, const platform::ZoneData& zone,
                                            int fromYear, int toYear);

// The POSIX rule of a text ParseZone accepts, for the years from fromYear on.
Conversion PosixFromZoneText(std::span<const char> text, int fromYear);

// A zone of the database by name, or a TZif file by path (one that starts with '/' or '.',
// or any existing file that is no database name).
std::optional<platform::ZoneData> FindZone(std::string_view nameOrPath,
                                           std::string_view zoneinfoDir);

// The Zone page's starting text for a TZ value that ParseZone refuses: the host's zone
// converted when the value is empty, a database zone's conversion when it names one (with
// or without a leading ':'), a POSIX rule's conversion when it holds one. nullopt when
// there is no conversion.
std::optional<std::string> ConvertedStartingText(std::string_view tz, int year);
