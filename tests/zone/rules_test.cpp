// The TZ interpreter: accepted and refused texts, rule dates, the evaluation against the
// clock in both hemispheres, the offset text and the countdown.
#include "zone/rules.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <source_location>
#include <span>
#include <string>

#include "clock/format.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"

namespace {

// Tests the way from a TZ text to what a user sees. ParseZone turns the text into a ZoneRule,
// RuleDate places a rule's change in a given year, EvaluateZone compares the changes with the
// clock and stores the offset there, and DescribeZone and TimeToNextChange give the texts and the
// countdown. Offsets are minutes west of Greenwich, so zones to the east are negative and summer
// time subtracts the shift. Tests that need the time install a manual clock with ClockAt before
// they evaluate anything, and the fixture puts the earlier source back.
std::string Line(std::source_location where) {
  return " (line " + std::to_string(where.line()) + ")";
}

// Puts the four fields into one text, so one comparison checks a whole rule and a failure shows
// all of it. The default start reads "3,2,0,7200".
std::string Describe(const ChangeRule& c) {
  return std::to_string(c.month) + "," + std::to_string(c.week) + "," + std::to_string(c.day) +
         "," + std::to_string(c.time);
}

struct Accepted {
  const char* text;
  LONG baseOffset;
  LONG shift;
  const char* start;
  const char* end;
};

void ExpectAccepted(const Accepted& a,
                    std::source_location where = std::source_location::current()) {
  std::unique_ptr<ZoneRule> rule;
  // The span leaves out the closing NUL, so the parser has to stop at the given length.
  ASSERT_TRUE(ParseZone(std::span<const char>(a.text, std::strlen(a.text)), rule))
      << a.text << Line(where);
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->valid);
  EXPECT_EQ(rule->baseOffset, a.baseOffset) << a.text << Line(where);
  EXPECT_EQ(rule->shift, a.shift) << a.text << Line(where);
  EXPECT_EQ(Describe(rule->start), a.start) << a.text << Line(where);
  EXPECT_EQ(Describe(rule->end), a.end) << a.text << Line(where);
}

// Second Sunday of March at 02:00, in the order month, week, day, seconds. Together with a shift
// of 60 minutes it applies when the text has no list of its own.
constexpr const char* DefaultStart = "3,2,0,7200";
constexpr const char* DefaultEnd = "11,1,0,7200";

TEST(ParseZone, AcceptedTexts) {
  ExpectAccepted({"EST5EDT", 300, 60, DefaultStart, DefaultEnd});
  ExpectAccepted({"EST5", 300, 60, DefaultStart, DefaultEnd});
  // A comma with nothing after it counts as no list, while a list that was begun and not finished
  // is refused.
  ExpectAccepted({"EST5EDT,", 300, 60, DefaultStart, DefaultEnd});
  ExpectAccepted(
      {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", -60, 60, "3,-1,0,7200", "10,-1,0,10800"});
  ExpectAccepted(
      {"AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600", -600, 60, "10,1,0,7200", "4,1,0,10800"});
  // The sign in front covers the minutes as well: -(5 * 60 + 30) = -330.
  ExpectAccepted({"IST-5:30", -330, 60, DefaultStart, DefaultEnd});
  // The seconds are read over and do not change the offset, which stays at 5 * 60 + 30.
  ExpectAccepted({"X5:30:45", 330, 60, DefaultStart, DefaultEnd});
  ExpectAccepted({"GMT0", 0, 60, DefaultStart, DefaultEnd});
  ExpectAccepted({"+3", 180, 60, DefaultStart, DefaultEnd});
  ExpectAccepted({"X05", 300, 60, DefaultStart, DefaultEnd});
  // The minutes may have a sign of their own: 300 - 30 = 270.
  ExpectAccepted({"X5:-30", 270, 60, DefaultStart, DefaultEnd});
  // A minus sign can begin the next number without a comma, so "3-1" is month 3, week -1.
  ExpectAccepted({"X1Y,3-1,0,7200,10-1,0,10800,3600", 60, 60, "3,-1,0,7200", "10,-1,0,10800"});
  // The shift is given in seconds and rounded to minutes, with half a minute going up: 90 gives 2,
  // and 89 in the next case gives 1. Week 0 makes the day a date in the month, here the 31st.
  ExpectAccepted({"X1,4,0,31,0,10,0,1,86399,90", 60, 2, "4,0,31,0", "10,0,1,86399"});
  ExpectAccepted({"X1,3,4,6,0,10,-4,0,0,89", 60, 1, "3,4,6,0", "10,-4,0,0"});
  ExpectAccepted({"X1,3,1,0,0,10,1,0,0,0", 60, 0, "3,1,0,0", "10,1,0,0"});
  // The largest shift, 86399 seconds, rounds to 1440 minutes. Text after the last number is
  // ignored.
  ExpectAccepted({"X1,3,1,0,0,10,1,0,0,86399 and more", 60, 1440, "3,1,0,0", "10,1,0,0"});
  ExpectAccepted({"X546", 32760, 60, DefaultStart, DefaultEnd});
  // Summer time has to fit the 16-bit zone field too: -32747 - 20 = -32767 just does. The default
  // shift of 60 would go below -32768.
  ExpectAccepted({"X-545:47,3,1,0,0,10,1,0,0,1200", -32747, 20, "3,1,0,0", "10,1,0,0"});
}

TEST(ParseZone, RefusedTexts) {
  // Many entries lie one step outside a limit whose last good value is accepted above: a shift of
  // 86400 against 86399, date 32 against 31, X546:8 with 32768 minutes against X546 with 32760.
  const char* refused[] = {
      "EST",                                       // no offset at all
      "",                                          // empty
      ",4",                                        // a comma where the offset should be
      "X+-5",                                      // two signs
      "X-",                                        // a sign without hours
      "EST5EDT,4,1,0,7200,10,-1,0,7200",           // no shift
      "EST5EDT,4,1,0,7200,10,-1,0,7200,+3600",     // a signed shift
      "X1,3,1,0,0,10,1,0,0,86400",                 // shift of a whole day
      "X1,13,1,0,0,10,1,0,0,3600",                 // month 13
      "X1,0,1,0,0,10,1,0,0,3600",                  // month 0
      "X1,3,5,0,0,10,1,0,0,3600",                  // week 5
      "X1,3,1,0,0,10,-5,0,0,3600",                 // week -5
      "X1,3,1,7,0,10,1,0,0,3600",                  // day 7 with a week
      "X1,3,1,-1,0,10,1,0,0,3600",                 // day -1 with a week
      "X1,3,0,0,0,10,1,0,0,3600",                  // day 0 as a date
      "X1,3,0,32,0,10,1,0,0,3600",                 // day 32 as a date
      "X1,3,1,0,86400,10,1,0,0,3600",              // time of a whole day
      "X1,3,1,0,-1,10,1,0,0,3600",                 // negative time
      "X1,3,1,0",                                  // the list stops after the start
      "X1,3,x,0,0,10,1,0,0,3600",                  // a field that is no number
      "X2147483648",                               // hours beyond 32 bits
      "X35791395",                                 // hours whose minutes overflow
      "X546:8",                                    // west beyond the 16-bit zone field
      "X-546:9",                                   // east beyond the 16-bit zone field
      "X-546",                                     // summer time beyond the field
      "X1,3,1,0,4294967296,10,1,0,0,3600",         // a rule number beyond 32 bits
      "X1,3,1,0,0,10,1,0,0,99999999999999999999",  // a shift beyond 32 bits
  };
  for (const char* text : refused) {
    std::unique_ptr<ZoneRule> rule;
    EXPECT_FALSE(ParseZone(std::span<const char>(text, std::strlen(text)), rule)) << text;
    // A refusal still hands back a record, marked invalid, so callers look at the flag and not for
    // a null pointer.
    ASSERT_TRUE(rule) << text;
    EXPECT_FALSE(rule->valid) << text;
  }
}

TEST(ParseZone, TextEndsAtItsArrayEnd) {
  // There is no NUL at the end, and the shorter span is followed by more characters. A parser that
  // read past its span would find ",4" and refuse EST5.
  const char text[] = {'E', 'S', 'T', '5', ',', '4'};
  std::unique_ptr<ZoneRule> rule;
  EXPECT_TRUE(ParseZone(std::span<const char>(text, 4), rule)) << "EST5 with the default rules";
  EXPECT_EQ(Describe(rule->start), DefaultStart);
  // Parses into the pointer that already holds the first rule, so a caller can reuse it for the
  // next text.
  EXPECT_FALSE(ParseZone(std::span<const char>(text, 6), rule)) << "EST5,4 has a broken list";
}

struct Dated {
  const char* name;
  ULONG year;
  ChangeRule rule;
  ULONG dayOfYear;
  ULONG minuteOfDay;
  UCHAR weekday;
};

void ExpectDate(const Dated& d, std::source_location where = std::source_location::current()) {
  const TimePoint p = RuleDate(d.year, d.rule);
  EXPECT_EQ(p.year, d.year) << d.name << Line(where);
  EXPECT_EQ(p.dayOfYear, d.dayOfYear) << d.name << Line(where);
  EXPECT_EQ(p.minuteOfDay, d.minuteOfDay) << d.name << Line(where);
  EXPECT_EQ(p.weekday, d.weekday) << d.name << Line(where);
}

TEST(RuleDate, NamesTheDayOfTheYear) {
  // Week -1 counts from the end of the month: 31 March 2024 is itself a Sunday, and 31 + 29 + 30 =
  // 90 days come before it. 7200 seconds are minute 120.
  ExpectDate({"last Sunday of March 2024", 2024, {3, -1, 0, 7200}, 90, 120, 0});
  ExpectDate({"last Sunday of March 2025", 2025, {3, -1, 0, 7200}, 88, 120, 0});
  ExpectDate({"last Sunday of October 2024", 2024, {10, -1, 0, 10800}, 300, 180, 0});
  ExpectDate({"second Sunday of March 2024", 2024, {3, 2, 0, 7200}, 69, 120, 0});
  ExpectDate({"first Sunday of November 2024", 2024, {11, 1, 0, 7200}, 307, 120, 0});
  // 1 September 2024 is a Sunday, so week 1 must give that very day and not the one a week later.
  ExpectDate({"first Sunday is the first day", 2024, {9, 1, 0, 0}, 244, 0, 0});
  // The Sundays are 3, 10, 17, 24 and 31 March. The fourth from the end is the 10th, the same day
  // as the second from the start.
  ExpectDate({"fourth-last Sunday of March", 2024, {3, -4, 0, 0}, 69, 0, 0});
  ExpectDate({"last Thursday of a leap February is the 29th", 2024, {2, -1, 4, 0}, 59, 0, 4});
  ExpectDate({"last Friday of a leap February", 2024, {2, -1, 5, 0}, 53, 0, 5});
  ExpectDate({"last Saturday of a common February", 2023, {2, -1, 6, 0}, 55, 0, 6});
  // With week 0 the day is added to the start of the month without regard to its length, so 31
  // April runs over into May.
  ExpectDate({"day 31 of April is 1 May", 2024, {4, 0, 31, 0}, 121, 0, 3});
  ExpectDate({"a date in a leap year", 2024, {3, 0, 1, 0}, 60, 0, 5});
  ExpectDate({"29 seconds round down", 2024, {1, 0, 1, 29}, 0, 0, 1});
  ExpectDate({"30 seconds round up", 2024, {1, 0, 1, 30}, 0, 1, 1});
  // Rounding 86399 seconds would give minute 1440, which belongs to the next day, so the result is
  // held at 1439. The shift in ParseZone has no such limit.
  ExpectDate({"the last second is 23:59", 2024, {1, 0, 1, 86399}, 0, 1439, 1});
}

struct Offset {
  LONG minutes;
  const char* text;
};

TEST(FormatZoneOffset, SignHoursAndMinutes) {
  // The printed sign is the reverse of the stored one, and zero gets a minus. Hours take at least
  // two digits and grow when needed: 6000 minutes are 100 hours, hence "-10000". INT_MIN has no
  // positive counterpart in 32 bits, so its size cannot be found by plain negation.
  const Offset offsets[] = {
      {300, "-0500"},     {-330, "+0530"}, {-600, "+1000"},
      {0, "-0000"},       {5999, "-9959"}, {6000, "-10000"},
      {-32768, "+54608"}, {1, "-0001"},    {INT_MIN, "+3579139408"},
  };
  for (const Offset& o : offsets) {
    char text[32];
    std::memset(text, '#', sizeof text);
    FormatZoneOffset(o.minutes, text);
    EXPECT_STREQ(text, o.text) << o.minutes;
  }
}

TEST(FormatZoneOffset, StaysInsideItsBuffer) {
  char text[8];
  std::memset(text, '#', sizeof text);
  // All five places go to the text and none to a NUL. The # behind them shows that nothing was
  // written past the span.
  FormatZoneOffset(300, std::span<char>(text, 5));
  EXPECT_EQ(std::string(text, 6), "-0500#") << "no room for the NUL";
  // Only "+05" fits. The two zeros after it are left over from the call before, so this check
  // depends on the order of the two calls.
  FormatZoneOffset(-330, std::span<char>(text, 3));
  EXPECT_EQ(std::string(text, 6), "+0500#");
}

void SetEnglishNames() {
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The name tables are global and must be filled before a date text is made. strncpy also clears
  // the rest of each entry, so nothing of a longer earlier name remains.
  for (int i = 0; i < 7; ++i) std::strncpy(DayNames[i], days[i], NameCapacity);
  // Months are numbered from 1, so January goes to index 1 and entry 0 is left alone.
  for (int i = 0; i < 12; ++i) std::strncpy(MonthNames[i + 1], months[i], NameCapacity);
}

// Each case runs on a manual clock of its own; the host clock is never touched.
class OnManualClock : public ::testing::Test {
 protected:
  void SetUp() override { SetEnglishNames(); }
  void TearDown() override {
    // A test that never called ClockAt has saved nothing, and installing an empty pointer would
    // take the current source away.
    if (previous_) platform::InstallTimeSource(std::move(previous_));
  }
  void ClockAt(const platform::WallTime& t) {
    auto old = platform::InstallTimeSource(std::make_unique<platform::ManualClock>(t));
    // Only the first call saves what it replaced. On later calls that is a manual clock of this
    // test, and saving it would lose the original source.
    if (!previous_) previous_ = std::move(old);
  }
  static SHORT ClockZone() {
    DATETIME dt;
    DosGetDateTime(&dt);
    return dt.timezone;
  }

 private:
  std::unique_ptr<platform::TimeSource> previous_;
};

// Returns a std::string, so comparing it with the tables' plain pointers compares the characters
// and not the addresses.
std::string Stamp(const DATETIME& dt) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", dt.year, dt.month, dt.day, dt.hours,
                dt.minutes);
  return text;
}

struct Evaluation {
  const char* name;
  const char* text;
  platform::WallTime at;
  bool summerNow;
  LONG offset;
  const char* nextStart;
  const char* nextEnd;
};

constexpr char Cet[] = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";
// Start and end lie the other way round in the year than in Cet, so summer is the time before the
// end or from the start on.
constexpr char Aest[] = "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600";

class EvaluateZoneTest : public OnManualClock {
 protected:
  void Expect(const Evaluation& e, std::source_location where = std::source_location::current()) {
    // The clock comes first because EvaluateZone reads the current time from it and writes the
    // zone into it. A new clock also wipes the zone left by the case before.
    ClockAt(e.at);
    std::unique_ptr<ZoneRule> rule;
    ASSERT_TRUE(ParseZone(std::span<const char>(e.text, std::strlen(e.text)), rule)) << e.name;
    std::unique_ptr<SummerInfo> summer;
    const ZoneEvaluation result = EvaluateZone(*rule, summer);
    ASSERT_TRUE(summer) << e.name;
    EXPECT_FALSE(summer->noSummerTime) << e.name << Line(where);
    EXPECT_EQ(summer->summerNow, e.summerNow) << e.name << Line(where);
    EXPECT_EQ(result.offset, e.offset) << e.name << Line(where);
    EXPECT_EQ(ClockZone(), e.offset) << e.name << ": the clock holds the offset" << Line(where);
    EXPECT_EQ(Stamp(result.nextStart), e.nextStart) << e.name << Line(where);
    EXPECT_EQ(Stamp(result.nextEnd), e.nextEnd) << e.name << Line(where);
    EXPECT_EQ(result.nextStart.seconds + result.nextStart.hundredths, 0) << e.name;
  }
};

TEST_F(EvaluateZoneTest, NorthernSummer) {
  Expect({"winter", Cet, {2024, 1, 15, 12, 0}, false, -60, "2024-03-31 02:00", "2024-10-27 03:00"});
  // At 01:59:59 it is still winter: seconds play no part, and the change comes with the start
  // minute itself.
  Expect({"a minute before the start",
          Cet,
          {2024, 3, 31, 1, 59, 59},
          false,
          -60,
          "2024-03-31 02:00",
          "2024-10-27 03:00"});
  // Once its minute has come, the start counts as past and moves to 2025, where the last Sunday is
  // the 30th. The end, still ahead, stays in 2024.
  Expect({"the start minute",
          Cet,
          {2024, 3, 31, 2, 0},
          true,
          -120,
          "2025-03-30 02:00",
          "2024-10-27 03:00"});
  Expect({"a minute before the end",
          Cet,
          {2024, 10, 27, 2, 59},
          true,
          -120,
          "2025-03-30 02:00",
          "2024-10-27 03:00"});
  // From here on both changes lie in the next year. The end minute already belongs to winter, just
  // as the start minute belongs to summer.
  Expect({"the end minute",
          Cet,
          {2024, 10, 27, 3, 0},
          false,
          -60,
          "2025-03-30 02:00",
          "2025-10-26 03:00"});
  Expect({"last minute of the year",
          Cet,
          {2024, 12, 31, 23, 59},
          false,
          -60,
          "2025-03-30 02:00",
          "2025-10-26 03:00"});
  Expect({"default rules in July",
          "EST5EDT",
          {2024, 7, 4, 12, 0},
          true,
          240,
          "2025-03-09 02:00",
          "2024-11-03 02:00"});
}

TEST_F(EvaluateZoneTest, SouthernSummerSpansTheTurnOfTheYear) {
  // Summer began in the year before, so the coming end is the nearer change and the coming start
  // the later one. The offset is -600 - 60 = -660.
  Expect({"January is summer",
          Aest,
          {2024, 1, 15, 12, 0},
          true,
          -660,
          "2024-10-06 02:00",
          "2024-04-07 03:00"});
  Expect({"June is winter",
          Aest,
          {2024, 6, 15, 12, 0},
          false,
          -600,
          "2024-10-06 02:00",
          "2025-04-06 03:00"});
  Expect({"a minute before the end",
          Aest,
          {2024, 4, 7, 2, 59},
          true,
          -660,
          "2024-10-06 02:00",
          "2024-04-07 03:00"});
  Expect({"the end minute",
          Aest,
          {2024, 4, 7, 3, 0},
          false,
          -600,
          "2024-10-06 02:00",
          "2025-04-06 03:00"});
  Expect({"the start minute",
          Aest,
          {2024, 10, 6, 2, 0},
          true,
          -660,
          "2025-10-05 02:00",
          "2025-04-06 03:00"});
  // Summer runs over midnight, so both next changes are in 2025 and the end comes before the
  // start.
  Expect({"new year's eve",
          Aest,
          {2024, 12, 31, 23, 59},
          true,
          -660,
          "2025-10-05 02:00",
          "2025-04-06 03:00"});
}

TEST_F(OnManualClock, EqualRulesMeanNoSummerTimeAndNoClockWrite) {
  ClockAt({2024, 6, 15, 12, 0});
  std::unique_ptr<ZoneRule> rule;
  // Start and end name the same moment, which leaves no summer between them although a shift is
  // given.
  ASSERT_TRUE(ParseZone("X-1,3,-1,0,7200,3,-1,0,7200,3600", rule));
  std::unique_ptr<SummerInfo> summer;
  const ZoneEvaluation result = EvaluateZone(*rule, summer);
  EXPECT_TRUE(summer->noSummerTime);
  EXPECT_FALSE(summer->summerNow);
  EXPECT_EQ(result.offset, -60);
  // A new manual clock starts with zone -1. That it is still there shows that the returned offset
  // of -60 was not stored.
  EXPECT_EQ(ClockZone(), -1) << "the zone field is not written without summer time";
  EXPECT_EQ(Stamp(result.nextStart), "2024-03-31 02:00") << "this year's dates stay";
}

// A rule parsed from `text` and described into the Zone page's three texts.
struct Described {
  explicit Described(std::span<const char> text) {
    // The result is ignored on purpose, since the rule exists either way and DescribeZone has to
    // deal with an invalid one.
    ParseZone(text, rule);
    Describe(summer);
  }
  // The record is a parameter, so a test can describe the same rule into another or an empty
  // record. The text buffers are shared, and a second call finds the first one's texts in them.
  void Describe(std::unique_ptr<SummerInfo>& record) {
    DescribeZone(rule.get(), record, offset, start, end);
  }

  std::unique_ptr<ZoneRule> rule;
  std::unique_ptr<SummerInfo> summer;
  char offset[512], start[512], end[512];
};

TEST_F(OnManualClock, DescribeZoneWritesTheTextsOfAValidRule) {
  ClockAt({2024, 6, 15, 12, 0});
  // The array turns into a span that includes its closing NUL, unlike the strlen spans above. The
  // parser has to accept it as text after the last number.
  const Described zone(Cet);
  // The clock stands in summer, so the base of -60 becomes -120, which prints as two hours east.
  EXPECT_STREQ(zone.offset, "+0200");
  EXPECT_STREQ(zone.start, "Sun, 2025-Mar-30");
  EXPECT_STREQ(zone.end, "Sun, 2024-Oct-27");
  EXPECT_EQ(ClockZone(), -120);
}

TEST_F(OnManualClock, DescribeZoneOfAnInvalidRuleKeepsTheRecordAndTheDates) {
  ClockAt({2024, 6, 15, 12, 0});
  Described zone(Cet);
  const SummerInfo* kept = zone.summer.get();
  // Replaces the valid rule with an invalid one, while the record and the texts of the first
  // description stay for the checks below.
  ASSERT_FALSE(ParseZone("EST", zone.rule));
  zone.Describe(zone.summer);
  EXPECT_EQ(zone.summer.get(), kept) << "the existing record stays";
  EXPECT_TRUE(zone.summer->noSummerTime);
  EXPECT_TRUE(zone.summer->summerNow) << "only the no-summer flag changes";
  EXPECT_STREQ(zone.offset, "??");
  EXPECT_STREQ(zone.start, "Sun, 2025-Mar-30") << "the date texts are not touched";

  std::unique_ptr<SummerInfo> none;
  zone.Describe(none);
  ASSERT_TRUE(none) << "a record is created when there was none";
  EXPECT_TRUE(none->noSummerTime);
}

struct Until {
  const char* name;
  platform::WallTime now;
  TimePoint target;
  ULONG amount;
  CountdownUnit unit;
};

class TimeToNextChangeTest : public OnManualClock {
 protected:
  void Expect(const Until& u, std::source_location where = std::source_location::current()) {
    ClockAt(u.now);
    SummerInfo summer;
    summer.summerNow = false;
    summer.nextStart = u.target;
    // A year further off, so a countdown towards the end instead of the start gives a plainly
    // different amount.
    summer.nextEnd = {u.target.year + 1, 0, 0, 0};
    const Countdown countdown = TimeToNextChange(summer);
    EXPECT_EQ(countdown.amount, u.amount) << u.name << Line(where);
    EXPECT_EQ(countdown.unit, u.unit) << u.name << Line(where);
  }
};

// 1 June 2024 is day 152; the clock stands at 12:00 and some seconds.
TEST_F(TimeToNextChangeTest, UnitBoundaries) {
  const ULONG noon = 720;
  // Two minutes less 31 seconds are 89 seconds, the last value shown in seconds. One second more
  // is 1.5 minutes and becomes 2 minutes.
  Expect({"89 seconds", {2024, 6, 1, 12, 0, 31}, {2024, 152, noon + 2, 0}, 89, CountdownSeconds});
  Expect({"90 seconds", {2024, 6, 1, 12, 0, 30}, {2024, 152, noon + 2, 0}, 2, CountdownMinutes});
  Expect({"2 h 59 min 29 s",
          {2024, 6, 1, 12, 0, 31},
          {2024, 152, noon + 180, 0},
          179,
          CountdownMinutes});
  // 10770 seconds are 179.5 minutes, which would round to 180. From there on the unit is hours,
  // and the result is 3.
  Expect(
      {"2 h 59 min 30 s", {2024, 6, 1, 12, 0, 30}, {2024, 152, noon + 180, 0}, 3, CountdownHours});
  // Three days less 31 minutes round down to 71 hours. With 30 minutes less they would round to
  // 72, and the next case shows that as 3 days.
  Expect({"71 h 29 min", {2024, 6, 1, 12, 0, 0}, {2024, 155, noon - 31, 0}, 71, CountdownHours});
  Expect({"71 h 30 min", {2024, 6, 1, 12, 0, 0}, {2024, 155, noon - 30, 0}, 3, CountdownDays});
  Expect({"ten and a half days", {2024, 6, 1, 12, 0, 0}, {2024, 163, 0, 0}, 11, CountdownDays});
  Expect({"the change minute itself",
          {2024, 6, 1, 12, 0, 0},
          {2024, 152, noon, 0},
          0,
          CountdownSeconds});
  // A target in the past gives 0. The amount is unsigned, so a negative difference would turn into
  // a huge number.
  Expect({"already passed", {2024, 6, 1, 12, 0, 0}, {2024, 152, noon - 5, 0}, 0, CountdownSeconds});
  Expect({"into the next year", {2024, 12, 31, 23, 59, 0}, {2025, 0, 1, 0}, 2, CountdownMinutes});
}

TEST_F(OnManualClock, CountdownAimsAtTheEndInSummer) {
  ClockAt({2024, 6, 1, 12, 0, 0});
  SummerInfo summer;
  summer.summerNow = true;
  summer.nextStart = {2025, 88, 120, 0};
  // Minute 730 is ten minutes after noon on the same day. Aiming at the start in 2025 would give
  // about three hundred days.
  summer.nextEnd = {2024, 152, 730, 0};
  const Countdown countdown = TimeToNextChange(summer);
  EXPECT_EQ(countdown.amount, 10u);
  EXPECT_EQ(countdown.unit, CountdownMinutes);
}

}  // namespace
