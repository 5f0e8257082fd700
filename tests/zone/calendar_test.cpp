// Calendar arithmetic on TimePoints, and the write of the clock's time-zone field.
#include "zone/calendar.h"

#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "tests/common/datetime.h"

namespace {

// Checks the calendar functions that turn a DATETIME into a TimePoint and back, find weekdays,
// compare points and count the minutes between them, and then SetClockZone, which writes the
// clock's zone field. A TimePoint counts days of the year from 0 and minutes of the day, with
// weekday 0 for Sunday. Expected values come from hand-written cases and from day-by-day walks
// with DaysInMonth. The clock write is tested against Recorder, which logs the order of the calls,
// and then against a manual clock that ManualClockTest installs and removes.
DATETIME Date(int year, int month, int day, int hours = 0, int minutes = 0) {
  return testsupport::MakeDateTime(year, month, day, hours, minutes);
}

// Month lengths of the civil calendar, which agrees with every fourth year a leap year
// from 1901 to 2099.
int DaysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Within 1901 to 2099 the only century year is 2000, which is divisible by 400 and so a leap
  // year.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The month must be 1 to 12, as it indexes the table directly.
  return month == 2 && leap ? 29 : days[month - 1];
}

// The weekday defaults to 0 whatever the date is, so it means something only when a test passes it
// or calls FillWeekday.
TimePoint Point(ULONG year, ULONG day, ULONG minute = 0, UCHAR weekday = 0) {
  return {year, day, minute, weekday};
}

struct Conversion {
  const char* name;
  DATETIME date;
  ULONG dayOfYear;
};

void ExpectConversion(const Conversion& c,
                      std::source_location where = std::source_location::current()) {
  // Goes there and back: the day number is compared with the table, then the date rebuilt from it
  // with the original. The same number can stand for different dates, as 59 is 29 February in 2024
  // but 1 March in 2023, so the year has to take part.
  const TimePoint p = TimePointFromDateTime(c.date);
  EXPECT_EQ(p.dayOfYear, c.dayOfYear) << c.name << " (line " << where.line() << ")";
  EXPECT_EQ(p.minuteOfDay, c.date.hours * 60u + c.date.minutes) << c.name;
  const DATETIME back = DateTimeFromTimePoint(p);
  EXPECT_EQ(back.day, c.date.day) << c.name << " (line " << where.line() << ")";
  EXPECT_EQ(back.month, c.date.month) << c.name << " (line " << where.line() << ")";
  EXPECT_EQ(back.hours, c.date.hours) << c.name;
  EXPECT_EQ(back.minutes, c.date.minutes) << c.name;
}

TEST(Calendar, ConvertsDatesToDaysOfTheYearAndBack) {
  ExpectConversion({"first day", Date(2024, 1, 1), 0});
  // 31 days of January and 28 of February come before it, which makes 59 when counting from 0.
  ExpectConversion({"leap day", Date(2024, 2, 29), 59});
  ExpectConversion({"March in a leap year", Date(2024, 3, 1, 2, 30), 60});
  ExpectConversion({"March in a common year", Date(2023, 3, 1), 59});
  ExpectConversion({"last day of a leap year", Date(2024, 12, 31, 23, 59), 365});
  ExpectConversion({"last day of a common year", Date(2023, 12, 31), 364});
  ExpectConversion({"2000 is a leap year", Date(2000, 3, 1), 60});
}

TEST(Calendar, ConversionIsExactForEveryDayOfTwoYears) {
  for (int year : {2023, 2024}) {
    // Runs on across the months and starts again only with the year, so one wrong month length
    // would shift the days after it.
    ULONG expectedDay = 0;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(year, month); ++day, ++expectedDay) {
        // A time other than midnight shows that the hour does not push the date to a neighbouring
        // day.
        const DATETIME dt = Date(year, month, day, 13, 7);
        const TimePoint p = TimePointFromDateTime(dt);
        ASSERT_EQ(p.dayOfYear, expectedDay) << year << "-" << month << "-" << day;
        const DATETIME back = DateTimeFromTimePoint(p);
        // Month and day in one number, 229 for 29 February, so a single assertion covers both and
        // stops the walk at the first wrong day.
        ASSERT_EQ(back.month * 100 + back.day, month * 100 + day) << year << " day " << expectedDay;
        ASSERT_EQ(back.year, year);
      }
    }
  }
}

TEST(Calendar, ConversionKeepsTheWeekdayFieldAndDropsSeconds) {
  DATETIME dt = Date(2024, 3, 15, 10, 30);
  // With 59.99 seconds the minute must still be 10 * 60 + 30 = 630: seconds are cut off, not
  // rounded.
  dt.seconds = 59;
  dt.hundredths = 99;
  dt.weekday = 2;  // copied even when it does not match the date
  const TimePoint p = TimePointFromDateTime(dt);
  EXPECT_EQ(p.minuteOfDay, 630u);
  EXPECT_EQ(p.weekday, 2);
  const DATETIME back = DateTimeFromTimePoint(p);
  EXPECT_EQ(back.seconds, 0);
  EXPECT_EQ(back.hundredths, 0);
  EXPECT_EQ(back.weekday, 2);
}

TEST(Calendar, FillWeekdayAgreesWithTheCivilCalendarFrom1901To2099) {
  // Fixed weekdays that do not rest on platform::WeekdayOf, which the long loop compares against:
  // a Saturday, a Monday, and Friday 15 March 2024 as day 74.
  const struct {
    ULONG year, day;
    UCHAR weekday;
  } named[] = {{2000, 0, 6}, {2024, 0, 1}, {2024, 74, 5}};
  for (const auto& n : named) {
    TimePoint p = Point(n.year, n.day);
    FillWeekday(p);
    EXPECT_EQ(p.weekday, n.weekday) << n.year << " day " << n.day;
  }
  for (int year = 1901; year <= 2099; ++year) {
    ULONG dayOfYear = 0;
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= DaysInMonth(year, month); ++day, ++dayOfYear) {
        TimePoint p = Point(year, dayOfYear);
        FillWeekday(p);
        ASSERT_EQ(p.weekday, platform::WeekdayOf(year, month, day))
            << year << "-" << month << "-" << day;
      }
  }
}

TEST(Calendar, Comparisons) {
  const TimePoint p = Point(2024, 100, 600, 3);
  EXPECT_FALSE(IsLater(p, p)) << "a point is not later than itself";
  EXPECT_TRUE(SameTimePoint(p, Point(2024, 100, 600, 5))) << "the weekday plays no part";
  EXPECT_FALSE(IsLater(p, Point(2024, 100, 600, 5)));
  // In the second and third pair the later point has the smaller minute or day, so a comparison
  // that looks at the smaller fields first, or at each field separately, fails.
  const struct {
    const char* name;
    TimePoint later, earlier;
  } ordered[] = {
      {"later minute", Point(2024, 100, 601), p},
      {"later day, earlier minute", Point(2024, 101, 0), p},
      {"later year, earlier day", Point(2025, 0, 0), p},
  };
  for (const auto& o : ordered) {
    EXPECT_TRUE(IsLater(o.later, o.earlier)) << o.name;
    EXPECT_FALSE(IsLater(o.earlier, o.later)) << o.name;
    EXPECT_FALSE(SameTimePoint(o.later, o.earlier)) << o.name;
  }
}

void ExpectMinutes(const char* name, TimePoint a, TimePoint b, LONG minutes,
                   std::source_location where = std::source_location::current()) {
  EXPECT_EQ(MinutesBetween(a, b), minutes) << name << " (line " << where.line() << ")";
}

TEST(Calendar, MinutesBetween) {
  // 2024 has 366 days, so 61 remain from day 305 to its end, and 88 more make 149. Counting 365
  // would give 148.
  ExpectMinutes("into the next year", Point(2024, 305), Point(2025, 88), 149 * 1440);
  ExpectMinutes("into a leap year", Point(2023, 364), Point(2024, 69), 70 * 1440);
  // Day 365 exists only in a leap year. One minute after its 23:59 the next year begins.
  ExpectMinutes("out of a leap year", Point(2024, 365, 1439), Point(2025, 0, 0), 1);
  ExpectMinutes("back within the day", Point(2024, 10, 630), Point(2024, 10, 600), -30);
  ExpectMinutes("back across days", Point(2024, 11, 0), Point(2024, 10, 1439), -1);
  ExpectMinutes("same point", Point(2024, 10, 600), Point(2024, 10, 600), 0);
}

// The clock calls, recorded in the order SetClockZone makes them.
struct Recorder {
  // Static, because the table of calls holds plain functions with no object to pass along. The
  // contents outlive a case, so each case clears the list first.
  static inline std::vector<std::string> calls;
  static inline DATETIME clock;
  static inline DATETIME written;

  static APIRET Enter(ULONG*) { return Note("enter must-complete"); }
  static APIRET Exit(ULONG*) { return Note("exit must-complete"); }
  static APIRET Priority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id) {
    // Scope thread, id 0 and no delta mean the calling thread at the plain class level. Other
    // arguments are logged under another name, which makes the comparison of the lists fail.
    const bool thisThread = scope == PRTYS_THREAD && delta == 0 && id == 0;
    if (!thisThread) return Note("priority of something else");
    if (priorityClass == PRTYC_TIMECRITICAL) return Note("time-critical");
    if (priorityClass == PRTYC_REGULAR) return Note("regular");
    return Note("other priority");
  }
  static APIRET Get(DATETIME* dt) {
    *dt = clock;
    return Note("get");
  }
  static APIRET Set(const DATETIME* dt) {
    // Kept apart from clock, so a test can compare what was written with what was read.
    written = *dt;
    return Note("set");
  }
  static APIRET Note(const char* call) {
    calls.push_back(call);
    return NO_ERROR;
  }
  // The entries go by position and must stay in the order of the fields in ClockZoneCalls.
  static constexpr ClockZoneCalls Calls{Enter, Exit, Priority, Get, Set};
};

TEST(SetClockZone, WritesTheFieldOnlyWhenItDiffers) {
  // The steps are nested: the must-complete section encloses the raised priority, which encloses
  // reading and writing the clock, and they are undone in reverse order.
  const std::vector<std::string> withWrite = {
      "enter must-complete", "time-critical", "get", "set", "regular", "exit must-complete"};
  // An unchanged zone skips only the write; priority and must-complete section are still undone.
  const std::vector<std::string> withoutWrite = {"enter must-complete", "time-critical", "get",
                                                 "regular", "exit must-complete"};
  struct Case {
    const char* name;
    SHORT before;
    // Wider than the clock's 16-bit field, so the cases can also pass values just outside it. For
    // those not even the first call may be made.
    LONG offset;
    std::vector<std::string> calls;
  } cases[] = {
      {"new offset", -60, -120, withWrite},
      {"offset already there", -120, -120, withoutWrite},
      {"first zone of a clock without one", -1, 0, withWrite},
      {"lowest 16-bit offset", 0, -32768, withWrite},
      {"highest 16-bit offset", 0, 32767, withWrite},
      {"below the field's range", 0, -32769, {}},
      {"above the field's range", 0, 32768, {}},
  };
  for (const Case& c : cases) {
    Recorder::calls.clear();
    Recorder::clock = Date(2024, 3, 31, 2, 0);
    Recorder::clock.seconds = 17;
    Recorder::clock.hundredths = 42;
    Recorder::clock.timezone = c.before;
    SetClockZone(c.offset, Recorder::Calls);
    EXPECT_EQ(Recorder::calls, c.calls) << c.name;
    // Looked at only when a write is expected, since otherwise the record still holds the value
    // from an earlier case.
    if (c.calls == withWrite) {
      EXPECT_EQ(Recorder::written.timezone, c.offset) << c.name;
      EXPECT_EQ(Recorder::written.seconds, 17) << c.name << ": the time read is written back";
      EXPECT_EQ(Recorder::written.hundredths, 42) << c.name;
      EXPECT_EQ(Recorder::written.hours, 2) << c.name;
    }
  }
}

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source that was installed before is kept and put back in TearDown, so later tests do not
    // run on this frozen time.
    previous_ = platform::InstallTimeSource(
        std::make_unique<platform::ManualClock>(platform::WallTime{2024, 3, 15, 10, 30, 45, 500}));
  }
  void TearDown() override { platform::InstallTimeSource(std::move(previous_)); }

 private:
  std::unique_ptr<platform::TimeSource> previous_;
};

TEST_F(ManualClockTest, CurrentTimePointReadsTheClock) {
  const TimePoint p = CurrentTimePoint();
  EXPECT_EQ(p.year, 2024u);
  // 31 days of January, 29 of February and 14 of March come before the 15th, which makes 74.
  EXPECT_EQ(p.dayOfYear, 74u);
  EXPECT_EQ(p.minuteOfDay, 630u);
  EXPECT_EQ(p.weekday, 5);
}

TEST_F(ManualClockTest, SetClockZoneChangesOnlyTheZoneField) {
  SetClockZone(-60);
  DATETIME dt;
  DosGetDateTime(&dt);
  EXPECT_EQ(dt.timezone, -60);
  EXPECT_EQ(dt.hours * 3600 + dt.minutes * 60 + dt.seconds, 10 * 3600 + 30 * 60 + 45);
  // The clock was set to 500 milliseconds, which a DATETIME holds as 50 hundredths.
  EXPECT_EQ(dt.hundredths, 50);
  // 40000 is above 32767. Cut to 16 bits it would become -25536, so the check below shows that it
  // is refused and not shortened.
  SetClockZone(40000);
  DosGetDateTime(&dt);
  EXPECT_EQ(dt.timezone, -60) << "an offset beyond the field leaves the clock alone";
}

}  // namespace
