// Conversion of POSIX rules and tz database zones into TZ texts, checked by Velmora's own
// evaluation against cctz's answers over the whole installed database, and TZ texts into
// POSIX rules checked against the C library.
#include "zone/tzconvert.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "platform/dos/zonedb.h"
#include "tests/common/scoped_env.h"

namespace {

using platform::WallTime;
using platform::ZoneData;
using testsupport::ScopedEnv;

constexpr char ZoneinfoDir[] = "/usr/share/zoneinfo";
// Shared by the agreement check, the Expressible search and the C library loop. A failure message
// further down says "ten years" in words, so it has to change along with this number.
constexpr int CheckedYears = 10;
constexpr std::int64_t SecondsPerDay = 86400;

// Given the location stored in a table row, it makes a failure point at that row instead of at the
// loop that checks them all.
std::string Line(std::source_location where) {
  return " (line " + std::to_string(where.line()) + ")";
}

int ThisYear() {
  // Takes the date in UTC from the system clock, not from the installed time source, so a manual
  // clock does not change the answer.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year());
}

struct PosixRow {
  const char* name;
  const char* posix;
  const char* text;              // nullptr: refused
  const char* reason = nullptr;  // a part of the reason when refused
  // As a default member initializer, current() is evaluated where the row is initialized, so it
  // records a place in the table. Rows must leave this member out for that to work.
  std::source_location where = std::source_location::current();
};

TEST(ConvertPosixRule, TextsAndRefusals) {
  // Week 0 marks a date: J60 is 1 March, written 3,0,1. Zero-based day 59 is 29 February in leap
  // years and 1 March in others, which "29 February" covers by running over the month's end. Day
  // 61 becomes 31 February likewise, and day 62 would need a 32nd. For IST-1GMT0 the two changes
  // trade places, so that the start is the change to the larger offset.
  const PosixRow rows[] = {
      {"central Europe", "CET-1CEST,M3.5.0,M10.5.0/3", "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600"},
      {"no summer time", "JST-9", "JST-9JST,1,0,1,0,1,0,1,0,0"},
      {"a name that is not letters", "<+03>-3", "STD-3STD,1,0,1,0,1,0,1,0,0"},
      {"negative summer time", "IST-1GMT0,M10.5.0,M3.5.0/1",
       "GMT0IST,3,-1,0,3600,10,-1,0,7200,3600"},
      {"southern, half an hour", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
       "STD-10:30DST,10,1,0,7200,4,1,0,7200,1800"},
      {"west, half an hour", "NST3:30NDT,M3.2.0,M11.1.0", "NST3:30NDT,3,2,0,7200,11,1,0,7200,3600"},
      {"summer offset implied", "EST5EDT", "EST5EDT,3,2,0,7200,11,1,0,7200,3600"},
      {"Julian day is a date", "AAA0BBB,J60/0,J305/1", "AAA0BBB,3,0,1,0,11,0,1,3600,3600"},
      {"zero-based day in February", "AAA0BBB,59/0,61/0", "AAA0BBB,2,0,29,0,2,0,31,0,3600"},
      {"zero-based day after 2 March", "AAA0BBB,62/0,300/0", nullptr, "day 62"},
      {"time before the day", "<-02>2<-01>,M3.5.0/-1,M10.5.0/0", nullptr, "-1:00, outside the day"},
      {"time after the day", "IST-2IDT,M3.4.4/26,M10.5.0", nullptr, "26:00, outside the day"},
      {"end at 24:00", "EET-2EEST,M4.5.5/0,M10.5.4/24", nullptr, "ends at 24:00"},
      {"seconds in a time", "AAA0BBB,M3.5.0/2:00:30,M10.5.0", nullptr, "whole minute"},
      {"seconds in an offset", "LMT-0:30:17", nullptr, "whole number of minutes"},
  };
  for (const PosixRow& row : rows) {
    const auto rule = ParsePosixZoneRule(row.posix);
    // Refused rows must parse as well, so that the refusal is shown to come from the conversion
    // and not from the parser.
    ASSERT_TRUE(rule.has_value()) << row.name << Line(row.where);
    const Conversion conversion = ConvertPosixRule(*rule);
    if (row.text != nullptr) {
      EXPECT_EQ(conversion.text, row.text) << row.name << Line(row.where);
    } else {
      // A refusal has two sides: the text stays empty and the reason says why.
      EXPECT_EQ(conversion.text, "") << row.name << Line(row.where);
      EXPECT_NE(conversion.reason.find(row.reason), std::string::npos)
          << row.name << ": " << conversion.reason << Line(row.where);
    }
  }
}

// ---- The whole installed database ------------------------------------------------------------

// The manual clock at a local time given in seconds since 1970 local.
class AtLocalTime {
 public:
  // The time source in force takes ownership of the clock, while clock_ keeps a plain pointer for
  // setting it. The source that was replaced is held in previous_ until the destructor puts it
  // back.
  AtLocalTime() : clock_(new platform::ManualClock({})) {
    previous_ = platform::InstallTimeSource(std::unique_ptr<platform::TimeSource>(clock_));
  }
  ~AtLocalTime() { platform::InstallTimeSource(std::move(previous_)); }

  // The offset (seconds east) the rule gives with the clock reading that local time.
  std::int32_t OffsetAt(const ZoneRule& rule, std::int64_t local) {
    // Plain division and remainder split the reading into day and second, which is right for
    // readings from 1970 on. A negative one would round toward zero and land on the wrong day.
    const auto day = std::chrono::sys_days(std::chrono::days(local / SecondsPerDay));
    const std::chrono::year_month_day date(day);
    const std::int64_t second = local % SecondsPerDay;
    // Seconds are set to 0, so readings within one minute are the same to the rule. The clock has
    // to be set before EvaluateZone is called, which takes its time from it.
    clock_->Set({static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                 static_cast<int>(unsigned(date.day())), static_cast<int>(second / 3600),
                 static_cast<int>(second / 60 % 60), 0, 0});
    std::unique_ptr<SummerInfo> summer;
    // The rule's offset is in minutes and positive to the west: -60 for Berlin in winter becomes
    // 3600 seconds east, the form that ZoneData uses.
    return -EvaluateZone(rule, summer).offset * 60;
  }

 private:
  // Not owned. Valid as long as the manual clock stays installed, so nothing else may replace the
  // time source during this object's life.
  platform::ManualClock* clock_;
  std::unique_ptr<platform::TimeSource> previous_;
};

// Days since 1970 times 86400. Callers also add a day and a time to it to build a local reading,
// which is counted in the same way from 1970 local.
std::int64_t NewYearUtc(int year) {
  return std::int64_t{
             std::chrono::sys_days(std::chrono::year(year) / 1 / 1).time_since_epoch().count()} *
         SecondsPerDay;
}

// A converted text, evaluated as the Zone page evaluates it, gives cctz's offset on each side
// of every change of the years, and in the middle of winter and summer.
void ExpectAgrees(const std::string& name, const ZoneData& zone, const std::string& text,
                  int fromYear, AtLocalTime& clock) {
  std::unique_ptr<ZoneRule> rule;
  // The ASSERT leaves this function alone, so the caller goes on to the next zone.
  ASSERT_TRUE(ParseZone(text, rule)) << name << ": " << text;
  const std::int64_t until = NewYearUtc(fromYear + CheckedYears);
  int checks = 0;
  // Each change found is the starting point of the next search, so the loop relies on NextChange
  // to return a change later than the instant it is given.
  for (auto change = zone.NextChange(NewYearUtc(fromYear)); change && change->utc < until;
       change = zone.NextChange(change->utc)) {
    // The clock reads `local` at the change, in the offset before it.
    const std::int64_t local = change->utc + change->before;
    // One minute earlier is the nearest distinct reading, as the clock holds whole minutes. When
    // summer time ends at 3:00 in Berlin, 2:59 occurs twice, and the rule is expected to give the
    // summer offset for it.
    EXPECT_EQ(clock.OffsetAt(*rule, local - 60), change->before) << name << " before " << local;
    // The first reading after it that only the new offset shows.
    const std::int64_t after = local + std::max<std::int64_t>(0, change->after - change->before);
    // Berlin in spring: the clock jumps from 2:00 to 3:00, so 2:00 plus 3600 is the first reading
    // that exists afterwards. In autumn the difference is negative and max gives 0: readings from
    // 2:00 up to 3:00 occur twice, and 3:00 is the first that belongs to winter alone.
    EXPECT_EQ(clock.OffsetAt(*rule, after), change->after) << name << " after " << local;
    checks += 2;
  }
  for (int year = fromYear; year < fromYear + CheckedYears; ++year) {
    // Zero-based days 14 and 195 are 15 January and 15 July, or 14 July in a leap year, taken at
    // noon. They also cover zones without changes, for which the loop above checks nothing.
    for (std::int64_t day : {14, 195}) {
      const std::int64_t local = NewYearUtc(year) + day * SecondsPerDay + 12 * 3600;
      EXPECT_EQ(clock.OffsetAt(*rule, local), zone.OffsetAt(zone.ToUtc(local)))
          << name << " on day " << day << " of " << year;
      ++checks;
    }
  }
  EXPECT_GT(checks, 0);
}

struct ObservedChange {
  TimePoint at;  // the clock's reading, in the offset before the change
  std::int32_t before, after;
};

// The rules a change has, from its first year: the n-th weekday from either end of its month,
// or its date (also as a day past the end of the month before).
std::vector<ChangeRule> Candidates(const TimePoint& p) {
  const DATETIME date = DateTimeFromTimePoint(p);
  const LONG time = static_cast<LONG>(p.minuteOfDay) * 60;
  // CumulativeDays is indexed by month number from 1, so the difference to the next entry is the
  // month's length. The leap day is added apart.
  const LONG length =
      static_cast<LONG>(CumulativeDays[date.month + 1] - CumulativeDays[date.month]) +
      (date.month == 2 && IsLeapYear(p.year) ? 1 : 0);
  // For Sunday 28 March 2027 these are week (28-1)/7+1 = 4, week -((31-28)/7+1) = -1, and the date
  // 28 with week 0. One year cannot tell which of them the zone follows.
  std::vector<ChangeRule> rules = {
      {date.month, (date.day - 1) / 7 + 1, p.weekday, time},
      {date.month, -((length - date.day) / 7 + 1), p.weekday, time},
      {date.month, 0, date.day, time},
  };
  // 1 May is also tried as 31 April, because 1 + 30 = 31. January has no earlier month in the same
  // year to count from.
  if (date.month > 1) {
    const LONG before =
        static_cast<LONG>(CumulativeDays[date.month] - CumulativeDays[date.month - 1]);
    rules.push_back({date.month - 1, 0, date.day + before, time});
  }
  // A day from the 29th on gives week 5, which is dropped; counted from the end it remains as -1.
  // In a weekday rule, day holds the weekday and so passes the limit of 31.
  std::erase_if(rules, [](const ChangeRule& r) { return r.week < -4 || r.week > 4 || r.day > 31; });
  return rules;
}

// Whether any text can give these years: two offsets, two changes a year (or none at all, and
// one offset), each change on one rule in every year.
bool Expressible(const ZoneData& zone, int fromYear) {
  std::vector<std::vector<ObservedChange>> years(CheckedYears);
  // Starts with the offset at the first New Year, so a zone without changes has exactly one.
  std::vector<std::int32_t> offsets = {zone.OffsetAt(NewYearUtc(fromYear))};
  const std::int64_t until = NewYearUtc(fromYear + CheckedYears);
  for (auto change = zone.NextChange(NewYearUtc(fromYear)); change && change->utc < until;
       change = zone.NextChange(change->utc)) {
    const std::int64_t local = change->utc + change->before;
    // A TimePoint holds minutes, so a change at an odd second has no rule to match.
    if (local % 60 != 0) return false;
    const auto day = std::chrono::sys_days(std::chrono::days(local / SecondsPerDay));
    const std::chrono::year_month_day date(day);
    const int year = static_cast<int>(date.year());
    // The limit is a UTC instant, but the year is that of the local reading. East of Greenwich a
    // change just before the limit can already read as the next year, which would index past the
    // end of years.
    if (year >= fromYear + CheckedYears) break;
    TimePoint at{static_cast<ULONG>(year),
                 static_cast<ULONG>((day - std::chrono::sys_days(date.year() / 1 / 1)).count()),
                 static_cast<ULONG>(local % SecondsPerDay / 60), 0};
    // The weekday was set to 0 above and must be filled in before the change is stored, since
    // Candidates builds its weekday rules from it.
    FillWeekday(at);
    years[static_cast<std::size_t>(year - fromYear)].push_back({at, change->before, change->after});
    for (std::int32_t offset : {change->before, change->after})
      if (std::ranges::find(offsets, offset) == offsets.end()) offsets.push_back(offset);
  }
  // One standard and one summer offset are all that a text holds.
  if (offsets.size() > 2) return false;
  // Changes in some of the years but not in others leave both flags false, and so does a year with
  // one change or with four.
  bool none = true, two = true;
  for (const auto& y : years) {
    none = none && y.empty();
    two = two && y.size() == 2;
  }
  if (none) return true;
  if (!two) return false;
  // Velmora's start is the change to the larger offset; each must follow one rule.
  for (int which : {0, 1}) {
    // Picks the start for which 0 and the end for which 1, and needs the two changes a year
    // established above. Sydney's first change in a year is the end, in April, so firstIsStart is
    // false and which 0 gives index 1, the change in October.
    const auto pick = [&](const std::vector<ObservedChange>& y) {
      const bool firstIsStart = y[0].after > y[0].before;
      return y[(which == 0) == firstIsStart ? 0 : 1];
    };
    bool found = false;
    // The candidates come from the first year and must then hold in all of them. From 28 March
    // 2027, the date 28 fails in 2028, when the last Sunday is the 26th, and week 4 fails in 2030,
    // when it is the 31st. Week -1 remains.
    for (const ChangeRule& rule : Candidates(pick(years[0]).at)) {
      bool all = true;
      for (const auto& y : years) {
        const TimePoint expected = pick(y).at;
        all = all && SameTimePoint(RuleDate(expected.year, rule), expected);
      }
      found = found || all;
    }
    if (!found) return false;
  }
  return true;
}

TEST(ConvertZone, EveryZoneOfTheDatabaseAgreesOrCannot) {
  const int year = ThisYear();
  const std::vector<std::string> names = platform::ZoneNames(ZoneinfoDir);
  // Without this, a missing or nearly empty database would leave little or nothing to loop over.
  ASSERT_GT(names.size(), 300u) << "the tz database is not installed at " << ZoneinfoDir;
  // One clock serves all zones and stays installed until the test ends.
  AtLocalTime clock;
  int converted = 0, refused = 0;
  for (const std::string& name : names) {
    const auto zone = ZoneData::Load(name, ZoneinfoDir);
    ASSERT_TRUE(zone.has_value()) << name;
    const Conversion conversion = ConvertZone(*zone, year);
    // Both outcomes are tested: a text must agree with the database, and a refusal must be one
    // that Expressible confirms by its own search. A converter that refused too readily would fail
    // on the second.
    if (conversion) {
      ++converted;
      ExpectAgrees(name, *zone, conversion.text, year, clock);
    } else {
      ++refused;
      EXPECT_NE(conversion.reason, "") << name;
      EXPECT_FALSE(Expressible(*zone, year))
          << name << " was refused (" << conversion.reason << ") but one text gives its ten years";
    }
  }
  EXPECT_GT(converted, refused);
}

TEST(ConvertZone, NamedZones) {
  // Abbreviations of four letters appear by their last three here, as CEST does as EST and AEDT as
  // EDT. Zones without summer time get two equal changes and a shift of 0.
  const struct {
    const char* name;
    const char* text;
  } rows[] = {
      {"Europe/Berlin", "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600"},
      {"Europe/Dublin", "GMT0IST,3,-1,0,3600,10,-1,0,7200,3600"},
      {"Australia/Sydney", "EST-10EDT,10,1,0,7200,4,1,0,10800,3600"},
      {"Asia/Tokyo", "JST-9JST,1,0,1,0,1,0,1,0,0"},
      {"Asia/Kolkata", "IST-5:30IST,1,0,1,0,1,0,1,0,0"},
  };
  for (const auto& row : rows) {
    const auto zone = ZoneData::Load(row.name, ZoneinfoDir);
    ASSERT_TRUE(zone.has_value()) << row.name;
    // Converted for the current year, so a change of these zones' rules in the installed database
    // can make a row fail with the code untouched.
    EXPECT_EQ(ConvertZone(*zone, ThisYear()).text, row.text) << row.name;
  }
  // Explicit changes for Ramadan, year by year, under a fixed rule for later years.
  const auto casablanca = ZoneData::Load("Africa/Casablanca", ZoneinfoDir);
  ASSERT_TRUE(casablanca.has_value());
  // The year is fixed so that the expected reason does not depend on the day the test runs.
  EXPECT_NE(ConvertZone(*casablanca, 2027).reason.find("from year to year"), std::string::npos);
}

TEST(CompareWithZone, ListsTheYearsThatDiffer) {
  const auto berlin = ZoneData::Load("Europe/Berlin", ZoneinfoDir);
  ASSERT_TRUE(berlin.has_value());
  std::unique_ptr<ZoneRule> own, american;
  ASSERT_TRUE(ParseZone(std::string_view("CET-1EST,3,-1,0,7200,10,-1,0,10800,3600"), own));
  ASSERT_TRUE(ParseZone(std::string_view("CET-1CEST"), american));
  // An empty result means agreement in all the years asked for.
  EXPECT_TRUE(CompareWithZone(*own, *berlin, 2027, 2036).empty());
  const auto differences = CompareWithZone(*american, *berlin, 2027, 2028);
  // Two entries for 2027 to 2028 show that both ends of the range are included.
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].year, 2027);
  EXPECT_EQ(differences[0].database, "03-28 2:00 +0100>+0200, 10-31 3:00 +0200>+0100");
  EXPECT_EQ(differences[0].text, "03-14 2:00 +0100>+0200, 11-07 2:00 +0200>+0100");
}

// ---- TZ texts as POSIX rules, against the C library ------------------------------------------

struct TextRow {
  const char* name;
  const char* text;
  const char* posix;
  std::source_location where = std::source_location::current();
};

// glibc's offset, seconds east, at a UTC instant under the TZ in force.
long GlibcOffset(std::int64_t utc) {
  const time_t t = static_cast<time_t>(utc);
  struct tm local {};
  // localtime_r is not required to read TZ again, so the caller must run tzset after changing it.
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

TEST(PosixFromZoneText, TheCLibraryGivesTheSameChanges) {
  // 15 March becomes J74, as 31 + 28 + 15 = 74. The J form cannot name 29 February, so that row
  // uses the zero-based form: 31 + 28 = 59, and 20 January is 19. Times are cut to the minute,
  // 86399 s giving 23:59. The one-letter names X and Y are replaced by STD and DST, since POSIX
  // asks for at least three characters.
  const TextRow rows[] = {
      {"central Europe", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
       "CET-1CEST-2,M3.5.0/2:00,M10.5.0/3:00"},
      {"default rules", "EST5", "EST5DST4,M3.2.0/2:00,M11.1.0/2:00"},
      {"southern", "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600",
       "AEST-10AEDT-11,M10.1.0/2:00,M4.1.0/3:00"},
      {"half an hour, no summer time", "IST-5:30", "IST-5:30DST-6:30,M3.2.0/2:00,M11.1.0/2:00"},
      {"equal rules", "JST-9JST,1,0,1,0,1,0,1,0,0", "JST-9"},
      {"dates", "X0Y,3,0,15,3600,10,0,31,82800,1800", "STD0DST-0:30,J74/1:00,J304/23:00"},
      {"dates in February", "ABC3DEF,1,0,20,0,2,0,29,86399,3600", "ABC3DEF2,19/0:00,59/23:59"},
      {"second Sunday", "ABC-2DEF,4,2,0,0,9,4,6,60,7200", "ABC-2DEF-4,M4.2.0/0:00,M9.4.6/0:01"},
  };
  for (const TextRow& row : rows) {
    const Conversion conversion = PosixFromZoneText(std::string_view(row.text), 2027);
    EXPECT_EQ(conversion.text, row.posix) << row.name << Line(row.where);
    // The comparison above has already failed in this case, and an empty TZ would only add
    // misleading failures.
    if (!conversion) continue;
    std::unique_ptr<ZoneRule> rule;
    ASSERT_TRUE(ParseZone(std::string_view(row.text), rule));
    // Lasts for one row. The tzset that follows makes the C library take up the new value.
    const ScopedEnv tz("TZ", conversion.text.c_str());
    tzset();
    // baseOffset and shift are minutes, with west positive. For central Europe, -60 gives 3600
    // east, and -60 less a shift of 60 gives 7200.
    const std::int32_t standard = -rule->baseOffset * 60;
    const std::int32_t summer = -(rule->baseOffset - rule->shift) * 60;
    for (int year = 2027; year < 2027 + CheckedYears; ++year) {
      const TimePoint start = RuleDate(year, rule->start), end = RuleDate(year, rule->end);
      const auto local = [&](const TimePoint& p) {
        return NewYearUtc(year) + p.dayOfYear * SecondsPerDay + p.minuteOfDay * 60;
      };
      // Equal changes or a shift of 0 mean no summer time. There is no edge to probe, so a day in
      // January and one in July must both show the standard offset.
      if (SameTimePoint(start, end) || standard == summer) {
        for (std::int64_t day : {14, 195})
          EXPECT_EQ(GlibcOffset(NewYearUtc(year) + day * SecondsPerDay), standard) << row.name;
        continue;
      }
      // Summer time starts at a reading of standard time and ends at one of summer time.
      const std::int64_t starts = local(start) - standard, ends = local(end) - summer;
      // The edges are tested to the second. In 2027 central Europe starts on 28 March at 2:00 less
      // one hour, and ends on 31 October at 3:00 less two hours, both 1:00 UTC.
      EXPECT_EQ(GlibcOffset(starts - 1), standard) << row.name << " " << year << Line(row.where);
      EXPECT_EQ(GlibcOffset(starts), summer) << row.name << " " << year << Line(row.where);
      EXPECT_EQ(GlibcOffset(ends - 1), summer) << row.name << " " << year << Line(row.where);
      EXPECT_EQ(GlibcOffset(ends), standard) << row.name << " " << year << Line(row.where);
    }
  }
  // TZ has its earlier value again by now, but the C library still holds the last row's rule until
  // it is told to read the variable.
  tzset();
}

TEST(PosixFromZoneText, RefusesWhatPosixCannotSay) {
  EXPECT_FALSE(PosixFromZoneText(std::string_view("EST"), 2027));
  // The M form counts weeks 1 to 5, with 5 for the last, so week -1 can be written but the last
  // but one cannot.
  const Conversion week =
      PosixFromZoneText(std::string_view("A0B,3,-2,0,7200,10,-1,0,7200,3600"), 2027);
  EXPECT_NE(week.reason.find("week -2"), std::string::npos) << week.reason;
}

}  // namespace
