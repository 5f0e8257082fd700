// Conversion between Velmora's TZ texts, POSIX rules and the zones of the tz database.
#include "zone/tzconvert.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "platform/dos/zonedb.h"

namespace {

using platform::ZoneData;

constexpr std::int32_t SecondsPerMinute = 60;
constexpr std::int32_t SecondsPerDay = 86400;
constexpr std::size_t NameLength = 3;
constexpr char StandardFallback[] = "STD";
constexpr char SummerFallback[] = "DST";
// Start and end on the same minute, no shift: a zone without summer time.
constexpr char NoSummerRules[] = "1,0,1,0,1,0,1,0,0";
// Reached by a zero-based day (POSIX "n") in month 2 on every year: up to 2 March.
constexpr int LastZeroBasedDay = 61;

// A name the rules' texts can carry: three or more letters.
bool IsLetterName(std::string_view name) {
  return name.size() >= NameLength && std::ranges::all_of(name, [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
  });
}

// Three letters for CONFIG.SYS: the last three of a name of letters, else the fallback.
std::string ShortName(std::string_view name, const char* fallback) {
  if (!IsLetterName(name)) return fallback;
  return std::string(name.substr(name.size() - NameLength));
}

// [-]h[:mm[:ss]] of a signed count of seconds: minutes shown when `clock` or not zero,
// seconds only when not zero.
std::string HoursText(std::int32_t seconds, bool clock) {
  const std::int32_t magnitude = seconds < 0 ? -seconds : seconds;
  const std::int32_t h = magnitude / 3600, m = magnitude / 60 % 60, s = magnitude % 60;
  const char* sign = seconds < 0 ? "-" : "";
  char text[32];
  if (s != 0)
    std::snprintf(text, sizeof text, "%s%d:%02d:%02d", sign, h, m, s);
  else if (m != 0 || clock)
    std::snprintf(text, sizeof text, "%s%d:%02d", sign, h, m);
  else
    std::snprintf(text, sizeof text, "%s%d", sign, h);
  return text;
}

// A time of day: "2:00", "-1:00", "26:00", "2:00:30".
std::string Clock(std::int32_t seconds) { return HoursText(seconds, true); }

// An offset east of Greenwich as the texts write it: hours west, with minutes when needed.
std::string OffsetText(std::int32_t secondsEast) { return HoursText(-secondsEast, false); }

// "+0100" for one hour east.
std::string ShownOffset(std::int32_t secondsEast) {
  char text[16];
  FormatZoneOffset(-secondsEast / SecondsPerMinute, text);
  return text;
}

Conversion Refused(std::string reason) { return {{}, std::move(reason)}; }

// One POSIX change as a Velmora change rule, or why it has none. `what` names it in a reason.
std::optional<ChangeRule> ConvertChange(const PosixZoneRule::Change& change, const char* what,
                                        std::string& reason) {
  if (change.time < 0 || change.time >= SecondsPerDay) {
    reason = std::string(what) + " at " + Clock(change.time) + ", outside the day (0 to 86399 s)";
    return std::nullopt;
  }
  if (change.time % SecondsPerMinute != 0) {
    reason = std::string(what) + " at " + Clock(change.time) + ", not on a whole minute";
    return std::nullopt;
  }
  ChangeRule rule;
  rule.time = change.time;
  switch (change.kind) {
    case PosixZoneRule::Change::MonthWeekDay:
      rule.month = change.month;
      rule.week = change.week == 5 ? -1 : change.week;  // POSIX week 5 is the last
      rule.day = change.day;
      break;
    case PosixZoneRule::Change::JulianNoLeap: {
      // Day n of a year without 29 February: a date, the same in every year.
      int month = 1;
      while (static_cast<ULONG>(change.day) > CumulativeDays[month + 1]) ++month;
      rule.month = month;
      rule.day = change.day - static_cast<int>(CumulativeDays[month]);
      break;
    }
    case PosixZoneRule::Change::ZeroBasedDay:
      // Counted with 29 February: the same date every year only up to 28 February; days of
      // February past its end run into March as Velmora's dates do, up to day 61.
      if (change.day > LastZeroBasedDay) {
        reason = std::string(what) + " on day " + std::to_string(change.day) +
                 " counting 29 February, which falls on no one date";
        return std::nullopt;
      }
      rule.month = change.day < 31 ? 1 : 2;
      rule.day = change.day - static_cast<int>(CumulativeDays[rule.month]) + 1;
      break;
  }
  return rule;
}

std::string ChangeText(const ChangeRule& change) {
  return std::to_string(change.month) + "," + std::to_string(change.week) + "," +
         std::to_string(change.day) + "," + std::to_string(change.time);
}

// ---- What the database and a text give for one year ---------------------------------------

struct YearChange {
  ULONG dayOfYear = 0;
  std::int32_t secondOfDay = 0;  // on the clock before the change
  std::int32_t before = 0;       // seconds east
  std::int32_t after = 0;
  friend bool operator==(const YearChange&, const YearChange&) = default;
};

struct YearOfZone {
  std::vector<YearChange> changes;
  std::int32_t offset = 0;  // in force all year when there are no changes
};

bool SameYear(const YearOfZone& a, const YearOfZone& b) {
  return a.changes == b.changes && (!a.changes.empty() || a.offset == b.offset);
}

std::string Describe(int year, const YearOfZone& y) {
  if (y.changes.empty()) return ShownOffset(y.offset) + " all year";
  std::string text;
  for (const YearChange& c : y.changes) {
    TimePoint p{static_cast<ULONG>(year), c.dayOfYear, 0, 0};
    const DATETIME date = DateTimeFromTimePoint(p);
    char line[64];
    std::snprintf(line, sizeof line, "%02d-%02d %s %s>%s", date.month, date.day,
                  Clock(c.secondOfDay).c_str(), ShownOffset(c.before).c_str(),
                  ShownOffset(c.after).c_str());
    if (!text.empty()) text += ", ";
    text += line;
  }
  return text;
}

// The year as the rules give it: two changes, or none when start and end are one minute.
YearOfZone YearOfRule(const ZoneRule& rule, int year) {
  YearOfZone y;
  const std::int32_t standard = -rule.baseOffset * SecondsPerMinute;
  const std::int32_t summer = -(rule.baseOffset - rule.shift) * SecondsPerMinute;
  y.offset = standard;
  const TimePoint start = RuleDate(static_cast<ULONG>(year), rule.start);
  const TimePoint end = RuleDate(static_cast<ULONG>(year), rule.end);
  if (SameTimePoint(start, end) || standard == summer) return y;
  const YearChange starts{start.dayOfYear, static_cast<std::int32_t>(start.minuteOfDay) * 60,
                          standard, summer};
  const YearChange ends{end.dayOfYear, static_cast<std::int32_t>(end.minuteOfDay) * 60, summer,
                        standard};
  if (IsLater(start, end))
    y.changes = {ends, starts};
  else
    y.changes = {starts, ends};
  return y;
}

using Days = std::chrono::sys_days;

std::int64_t NewYearUtc(int year) {
  return std::int64_t{Days(std::chrono::year(year) / 1 / 1).time_since_epoch().count()} *
         SecondsPerDay;
}

// The database's years fromYear..toYear, each change placed in the year its clock reads.
std::vector<YearOfZone> YearsOfZone(const ZoneData& zone, int fromYear, int toYear) {
  if (toYear < fromYear) return {};
  std::vector<YearOfZone> years(static_cast<std::size_t>(toYear - fromYear + 1));
  for (int year = fromYear; year <= toYear; ++year)
    years[static_cast<std::size_t>(year - fromYear)].offset =
        zone.OffsetAt(NewYearUtc(year) + 183 * SecondsPerDay);
  // A day's margin on each side covers every offset.
  std::int64_t from = NewYearUtc(fromYear) - SecondsPerDay;
  const std::int64_t until = NewYearUtc(toYear + 1) + SecondsPerDay;
  while (const auto change = zone.NextChange(from)) {
    if (change->utc > until) break;
    from = change->utc;
    const std::int64_t local = change->utc + change->before;
    const auto day = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(local)));
    const std::chrono::year_month_day date(day);
    const int year = static_cast<int>(date.year());
    if (year < fromYear || year > toYear) continue;
    const auto newYear = Days(date.year() / 1 / 1);
    years[static_cast<std::size_t>(year - fromYear)].changes.push_back(
        {static_cast<ULONG>((day - newYear).count()),
         static_cast<std::int32_t>(local -
                                   std::int64_t{day.time_since_epoch().count()} * SecondsPerDay),
         change->before, change->after});
  }
  return years;
}

// The years, from fromYear on, in which the rule and the database's years differ.
std::vector<YearDifference> Differences(const ZoneRule& rule, const std::vector<YearOfZone>& years,
                                        int fromYear) {
  std::vector<YearDifference> differences;
  for (std::size_t i = 0; i < years.size(); ++i) {
    const int year = fromYear + static_cast<int>(i);
    const YearOfZone text = YearOfRule(rule, year);
    if (!SameYear(years[i], text))
      differences.push_back({year, Describe(year, years[i]), Describe(year, text)});
  }
  return differences;
}

// The offsets the database has in the years, in the order they first appear.
std::vector<std::int32_t> OffsetsOf(const std::vector<YearOfZone>& years) {
  std::vector<std::int32_t> offsets;
  const auto add = [&](std::int32_t offset) {
    if (std::ranges::find(offsets, offset) == offsets.end()) offsets.push_back(offset);
  };
  for (const YearOfZone& y : years) {
    if (y.changes.empty()) add(y.offset);
    for (const YearChange& c : y.changes) {
      add(c.before);
      add(c.after);
    }
  }
  return offsets;
}

// The minute of the day a change rule names, as RuleDate rounds it.
ULONG RuleMinute(const ChangeRule& change) { return RuleDate(2000, change).minuteOfDay; }

bool SameChange(const ChangeRule& a, const ChangeRule& b) {
  return a.month == b.month && a.week == b.week && a.day == b.day && RuleMinute(a) == RuleMinute(b);
}

// A POSIX name: a name of three or more letters as it is, else the fallback.
std::string PosixName(const std::string& given, const char* fallback) {
  return IsLetterName(given) ? given : std::string(fallback);
}

// change = "M" m "." w "." d | n | "J" n, then "/" the time, or why POSIX has none.
std::optional<std::string> PosixChange(const ChangeRule& c, const char* what, std::string& reason) {
  std::string date;
  if (c.week > 0 || c.week == -1) {
    const int week = c.week > 0 ? c.week : 5;  // POSIX week 5 is the last
    date = "M" + std::to_string(c.month) + "." + std::to_string(week) + "." + std::to_string(c.day);
  } else if (c.week < 0) {
    reason = std::string(what) + " in week " + std::to_string(c.week) +
             " counted from the month's end, which POSIX cannot name";
    return std::nullopt;
  } else if (c.month <= 2) {
    // January and February: the day of the year counted from 0, as the rules count it, so
    // that February's 29th to 31st run into March in every year alike.
    date = std::to_string(CumulativeDays[c.month] + static_cast<ULONG>(c.day) - 1);
  } else {
    // Later months: a Julian day, which never counts 29 February, names the same date in
    // every year, as the rules' dates do.
    date = "J" + std::to_string(CumulativeDays[c.month] + static_cast<ULONG>(c.day));
  }
  return date + "/" + Clock(static_cast<std::int32_t>(RuleMinute(c)) * SecondsPerMinute);
}

}  // namespace

Conversion ConvertPosixRule(const PosixZoneRule& posix) {
  const std::int32_t summerOffset = posix.summerOffset.value_or(posix.standardOffset);
  for (std::int32_t offset : {posix.standardOffset, summerOffset}) {
    if (offset % SecondsPerMinute != 0)
      return Refused("the offset " + OffsetText(offset) + " is not a whole number of minutes");
  }
  if (summerOffset == posix.standardOffset) {
    const std::string name = ShortName(posix.standardName, StandardFallback);
    return {name + OffsetText(posix.standardOffset) + name + "," + NoSummerRules, {}};
  }
  // Summer time behind standard time (Europe/Dublin's winter) is written the other way
  // round: the earlier offset is standard time, and the same two changes swap their roles.
  const bool negative = summerOffset < posix.standardOffset;
  const std::int32_t standard = negative ? summerOffset : posix.standardOffset;
  const std::int32_t summer = negative ? posix.standardOffset : summerOffset;
  const std::string& standardName = negative ? posix.summerName : posix.standardName;
  const std::string& summerName = negative ? posix.standardName : posix.summerName;
  const std::int32_t shift = summer - standard;
  if (shift >= SecondsPerDay) return Refused("summer time is a day or more ahead");
  std::string reason;
  const auto start =
      ConvertChange(negative ? posix.end : posix.start, "summer time starts", reason);
  if (!start) return Refused(reason);
  const auto end = ConvertChange(negative ? posix.start : posix.end, "summer time ends", reason);
  if (!end) return Refused(reason);
  return {ShortName(standardName, StandardFallback) + OffsetText(standard) +
              ShortName(summerName, SummerFallback) + "," + ChangeText(*start) + "," +
              ChangeText(*end) + "," + std::to_string(shift),
          {}};
}

std::vector<YearDifference> CompareWithZone(const ZoneRule& rule, const ZoneData& zone,
                                            int fromYear, int toYear) {
  return Differences(rule, YearsOfZone(zone, fromYear, toYear), fromYear);
}

Conversion ConvertZone(const ZoneData& zone, int fromYear) {
  std::optional<PosixZoneRule> posix;
  if (zone.FutureRule().empty()) {
    // No rule for later years: the last offset of the table holds.
    posix = PosixZoneRule{};
    posix->standardOffset = zone.OffsetAt(NewYearUtc(LastCheckedYear));
  } else {
    posix = ParsePosixZoneRule(zone.FutureRule());
    if (!posix)
      return Refused("its rule for later years, " + zone.FutureRule() + ", is not readable");
  }
  Conversion conversion = ConvertPosixRule(*posix);
  if (!conversion) return conversion;

  std::unique_ptr<ZoneRule> rule;
  if (!ParseZone(conversion.text, rule))
    return Refused("its text " + conversion.text + " does not parse");
  // The database's years are gathered once: they serve the comparison and the reason.
  const std::vector<YearOfZone> years = YearsOfZone(zone, fromYear, LastCheckedYear);
  const auto differences = Differences(*rule, years, fromYear);
  if (differences.empty()) return conversion;
  const std::vector<std::int32_t> offsets = OffsetsOf(years);
  if (offsets.size() > 2) {
    std::string shown;
    for (std::int32_t offset : offsets) shown += (shown.empty() ? "" : ", ") + ShownOffset(offset);
    return Refused("more than two offsets (" + shown + ")");
  }
  const YearDifference& first = differences.front();
  return Refused("its changes differ from year to year (" + std::to_string(first.year) + ": " +
                 first.database + "; a fixed rule gives " + first.text + ")");
}

Conversion PosixFromZoneText(std::span<const char> text, int fromYear) {
  std::unique_ptr<ZoneRule> rule;
  if (!ParseZone(text, rule)) return Refused("not a valid TZ text");
  const ZoneNames names = ReadZoneNames(text);
  const std::int32_t standard = -rule->baseOffset * SecondsPerMinute;
  const std::int32_t summer = -(rule->baseOffset - rule->shift) * SecondsPerMinute;
  const std::string standardPart =
      PosixName(names.standard, StandardFallback) + OffsetText(standard);
  if (SameChange(rule->start, rule->end) || standard == summer) return {standardPart, {}};
  // The rules have no summer time in a year whose start and end fall on one minute; POSIX
  // cannot leave out a year.
  for (int year = fromYear; year <= LastCheckedYear; ++year) {
    const auto y = static_cast<ULONG>(year);
    if (SameTimePoint(RuleDate(y, rule->start), RuleDate(y, rule->end)))
      return Refused("summer time starts and ends on the same minute in " + std::to_string(year) +
                     " only");
  }
  std::string reason;
  const auto start = PosixChange(rule->start, "summer time starts", reason);
  if (!start) return Refused(reason);
  const auto end = PosixChange(rule->end, "summer time ends", reason);
  if (!end) return Refused(reason);
  return {standardPart + PosixName(names.summer, SummerFallback) + OffsetText(summer) + "," +
              *start + "," + *end,
          {}};
}

std::optional<ZoneData> FindZone(std::string_view nameOrPath, std::string_view zoneinfoDir) {
  const bool path = !nameOrPath.empty() && (nameOrPath.front() == '/' || nameOrPath.front() == '.');
  if (!path) {
    if (auto zone = ZoneData::Load(nameOrPath, zoneinfoDir)) return zone;
  }
  return ZoneData::FromFile(nameOrPath);
}

std::optional<std::string> ConvertedStartingText(std::string_view tz, int year) {
  std::optional<ZoneData> zone;
  if (tz.empty()) {
    // The host clock shows UTC when the host has no zone file.
    zone = ZoneData::FromFile(platform::HostZoneFile()).value_or(ZoneData());
  } else if (tz.front() == ':') {
    zone = FindZone(tz.substr(1), platform::DefaultZoneinfoDir());
  } else if (const auto posix = ParsePosixZoneRule(tz)) {
    Conversion conversion = ConvertPosixRule(*posix);
    if (!conversion) return std::nullopt;
    return std::move(conversion.text);
  } else {
    zone = FindZone(tz, platform::DefaultZoneinfoDir());
  }
  if (!zone) return std::nullopt;
  Conversion conversion = ConvertZone(*zone, year);
  if (!conversion) return std::nullopt;
  return std::move(conversion.text);
}
