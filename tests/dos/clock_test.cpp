// The clocks behind DosGetDateTime and DosSetDateTime: impossible values refused, the zone
// field, the manual, virtual and host clocks (the host's setter always a fake), ParseWallTime.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <source_location>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostclock.h"
#include "platform/dos/timesource.h"
#include "tests/common/datetime.h"
#include "tests/common/scoped_env.h"
#include "tests/common/trace.h"

namespace platform {
// GoogleTest finds a PrintTo by the argument's namespace, so this one has to stand in platform
// beside WallTime. With it a failed comparison shows a readable time, such as 2024-05-06
// 07:08:09.100.
void PrintTo(const WallTime& t, std::ostream* out) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  *out << text;
}
}  // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::Milliseconds;
using platform::TimeSource;
using platform::WallTime;
using UtcMs = std::chrono::sys_time<Milliseconds>;
using testsupport::ScopedEnv;

// Any test that reaches the host clock without installing its own finds one whose setter
// fails the test, so that not even a faulty test can move the machine's clock.
class NoMachineClock : public ::testing::Environment {
  // Runs once before the first test. The clock it replaces is dropped, so this one stays
  // underneath as the clock each fixture puts back. The failure is recorded without leaving the
  // function, which lets the setter still answer EPERM, and a nonzero answer means refused.
  void SetUp() override {
    platform::InstallTimeSource(platform::MakeHostClock([](UtcMs) {
      ADD_FAILURE() << "a test tried to set the machine's clock";
      return EPERM;
    }));
  }
};
// Registration happens during static initialization, because environments have to be known before
// the tests start. GoogleTest owns and deletes the object, so nothing here may delete it.
[[maybe_unused]] const auto* const noMachineClock =
    ::testing::AddGlobalTestEnvironment(new NoMachineClock);

const std::string ZoneDir = "/usr/share/zoneinfo/";

std::string Zone(const char* name) { return ZoneDir + name; }

// Weekday 9 is never a weekday: the clock computes its own.
DATETIME Record(int year, int month, int day, int hours, int minutes, int seconds,
                int hundredths = 0, SHORT zone = -1) {
  return testsupport::MakeDateTime(year, month, day, hours, minutes, seconds, hundredths, zone, 9);
}

// Hundredths become milliseconds, so 42 turns into 420 and a last digit other than zero cannot be
// shown. Weekday and zone have no place in a WallTime, so tests that care about them compare them
// separately.
WallTime WallOf(const DATETIME& dt) {
  return {dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds, dt.hundredths * 10};
}

// The time of day is added as durations to midnight UTC of the date. No zone takes part, so
// expected values do not depend on the code under test.
UtcMs Utc(int year, unsigned month, unsigned day, int hours, int minutes, int seconds = 0) {
  return UtcMs(std::chrono::sys_days(std::chrono::year(year) / month / day)) +
         std::chrono::hours(hours) + std::chrono::minutes(minutes) + std::chrono::seconds(seconds);
}

// The machine as a host clock sees it: its UTC time, and the settings made.
struct FakeMachine {
  // Time stands still here unless a test or an accepted setting changes now, so two readings in a
  // row can be compared exactly.
  explicit FakeMachine(UtcMs start) : now(start) {}
  UtcMs now;
  int refusal = 0;  // the errno its setter gives; 0 accepts
  std::vector<UtcMs> settings;
};

// Both functions hold a reference to the machine, so the clock may be read or set only while that
// machine is alive. A test can change the machine after building the clock and the next reading
// sees it.
std::unique_ptr<TimeSource> HostClockOn(FakeMachine& machine, const std::string& zoneFile) {
  return platform::MakeHostClockFrom(
      zoneFile.c_str(), [&machine] { return machine.now; },
      [&machine](UtcMs t) {
        // A refusal returns before anything is recorded, which leaves both the time and the list
        // of settings as they were. An accepted setting moves now as well, so later readings
        // follow it.
        if (machine.refusal != 0) return machine.refusal;
        machine.settings.push_back(t);
        machine.now = t;
        return 0;
      });
}

// The installed clock is shared by the whole process. The fixture therefore keeps the one it found
// and puts it back after each test, whatever number of clocks the test went through.
class ClockTest : public ::testing::Test {
 protected:
  // The Berlin file is taken as the sign that the zone database is there. A skip here leaves out
  // the test body, but TearDown still runs.
  void SetUp() override {
    if (!std::filesystem::exists(Zone("Europe/Berlin"))) GTEST_SKIP() << "no tzdata";
  }
  // Without the check, a test that was skipped or installed nothing would put the empty previous_
  // in place of the working clock.
  void TearDown() override {
    if (installed_) platform::InstallTimeSource(std::move(previous_));
  }

  // Tests that loop over rows call this many times. Only the first call finds the clock from
  // before the test, so only that one is kept. Later calls drop the clock of the row before, and
  // references to it end there.
  void Use(std::unique_ptr<TimeSource> clock) {
    auto replaced = platform::InstallTimeSource(std::move(clock));
    if (!installed_) previous_ = std::move(replaced);
    installed_ = true;
  }
  // The reference is taken before ownership moves into Use, since the pointer is empty afterwards.
  // It stays good until the next Use or the end of the test.
  platform::ManualClock& UseManual(const WallTime& start) {
    auto clock = std::make_unique<platform::ManualClock>(start);
    auto& manual = *clock;
    Use(std::move(clock));
    return manual;
  }
  // Goes through DosGetDateTime rather than the clock object, so the conversion to a DATETIME is
  // tested too. EXPECT is needed here because the ASSERT macros cannot be used in a function that
  // returns a value.
  static DATETIME Read() {
    DATETIME dt;
    EXPECT_EQ(DosGetDateTime(&dt), NO_ERROR);
    return dt;
  }

 private:
  std::unique_ptr<TimeSource> previous_;
  bool installed_ = false;
};

// The default for where is evaluated at the braces that build each row, so a failure in a loop can
// name the row's own line. It has to stay last and be left out of the rows.
struct RecordRow {
  const char* name;
  DATETIME record;
  int weekday = 0;  // for accepted records
  std::source_location where = std::source_location::current();
};

// Reads the clock back after the refusal and compares date, time and zone with the earlier
// reading. Exact equality needs a clock that does not run by itself, so callers install the manual
// one.
void ExpectRefused(const RecordRow& row, const DATETIME& before) {
  const auto trace = testsupport::TraceAt(row.where, row.name);
  EXPECT_EQ(DosSetDateTime(&row.record), ERROR_TS_DATETIME);
  DATETIME after;
  DosGetDateTime(&after);
  EXPECT_EQ(WallOf(after), WallOf(before));
  EXPECT_EQ(after.timezone, before.timezone);
}

// The rows ask for zone 60 while a manual clock starts at -1. A refusal that came after the zone
// was stored would therefore show up, as would one that stored only part of the date or time.
TEST_F(ClockTest, RefusesImpossibleDatesAndTimesAndChangesNothing) {
  UseManual({2024, 5, 6, 7, 8, 9, 100});
  const DATETIME before = Read();
  // Each row breaks one rule and is valid otherwise. The year 2100 has no 29 February, being
  // divisible by 100 but not by 400. The last two rows lie just outside the accepted years, 1980
  // to 2079.
  const RecordRow rows[] = {
      {"month 0", Record(2024, 0, 10, 12, 0, 0, 0, 60)},
      {"month 13", Record(2024, 13, 10, 12, 0, 0, 0, 60)},
      {"day 0", Record(2024, 5, 0, 12, 0, 0, 0, 60)},
      {"31 April", Record(2024, 4, 31, 12, 0, 0, 0, 60)},
      {"31 February", Record(2024, 2, 31, 12, 0, 0, 0, 60)},
      {"29 February 2023", Record(2023, 2, 29, 12, 0, 0, 0, 60)},
      {"29 February 2100", Record(2100, 2, 29, 12, 0, 0, 0, 60)},
      {"hour 24", Record(2024, 5, 10, 24, 0, 0, 0, 60)},
      {"minute 60", Record(2024, 5, 10, 12, 60, 0, 0, 60)},
      {"minute 75", Record(2024, 5, 10, 12, 75, 0, 0, 60)},
      {"second 60", Record(2024, 5, 10, 12, 0, 60, 0, 60)},
      {"hundredths 100", Record(2024, 5, 10, 12, 0, 0, 100, 60)},
      {"year 1979", Record(1979, 12, 31, 23, 59, 59, 0, 60)},
      {"year 2080", Record(2080, 1, 1, 0, 0, 0, 0, 60)},
  };
  for (const auto& row : rows) ExpectRefused(row, before);
  // A null record has an error code of its own, apart from the one for impossible values.
  EXPECT_EQ(DosSetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

// The records carry weekday 9, so the weekday read back must have been computed. Counting starts
// with Sunday as 0: 29 February 2024 was a Thursday and gives 4.
TEST_F(ClockTest, AcceptsRealDatesAndComputesTheWeekday) {
  UseManual({2024, 5, 6, 7, 8, 9, 100});
  // These are the nearest valid neighbours of the refused values: a leap day in a year divisible
  // by 400, a 30th of April, hundredths of 99, and both ends of the range of years.
  const RecordRow rows[] = {
      {"29 February 2024", Record(2024, 2, 29, 12, 30, 15, 42, 60), 4},
      {"29 February 2000", Record(2000, 2, 29, 0, 0, 0, 0, -1), 2},
      {"30 April", Record(2024, 4, 30, 23, 59, 59, 99, 300), 2},
      {"first moment", Record(1980, 1, 1, 0, 0, 0, 0, -60), 2},
      {"last moment", Record(2079, 12, 31, 23, 59, 59, 99, -1), 0},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    EXPECT_EQ(DosSetDateTime(&row.record), NO_ERROR);
    const DATETIME after = Read();
    EXPECT_EQ(WallOf(after), WallOf(row.record));
    // The zone comes back exactly as given, whether it is east, west or -1, and does not shift the
    // time stored with it.
    EXPECT_EQ(after.timezone, row.record.timezone);
    EXPECT_EQ(after.weekday, row.weekday);
  }
}

TEST(WeekdayOf, FollowsTheGregorianCalendar) {
  struct Row {
    int year, month, day, weekday;
    std::source_location where = std::source_location::current();
  };
  // 1 March 2100 is a Monday. A calendar that gave 2100 a leap day would arrive at Tuesday, so
  // this row checks the century rule; 29 February 2000 checks its exception.
  const Row rows[] = {
      {2000, 1, 1, 6}, {2024, 1, 1, 1}, {2024, 3, 15, 5}, {2000, 2, 29, 2},
      {1980, 1, 1, 2}, {2079, 12, 31, 0}, {2100, 3, 1, 1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(platform::WeekdayOf(row.year, row.month, row.day), row.weekday)
        << "row at line " << row.where.line();
  }
}

// The row holds a way to make the clock instead of the clock, because a const row could not give
// up a unique_ptr. Each clock is thus built when its row runs.
struct ZoneRow {
  const char* name;
  std::function<std::unique_ptr<TimeSource>()> make;
  SHORT zone;
  std::source_location where = std::source_location::current();
};

// The field counts minutes west of UTC, so places east are negative: Berlin in winter is one hour
// ahead and gives -60, New York is five behind and gives 300. The manual and virtual clocks start
// at -1.
TEST_F(ClockTest, ZoneFieldStartsAtTheClocksOwnValue) {
  FakeMachine winter{Utc(2024, 1, 15, 12, 0)};
  FakeMachine summer{Utc(2024, 7, 1, 12, 0)};
  // Berlin appears with a January and a July machine and gives -60 and -120, so the offset has to
  // be looked up for the machine's present time. A zone file that cannot be opened counts as UTC.
  const ZoneRow rows[] = {
      {"manual clock", [] { return std::make_unique<platform::ManualClock>(WallTime{}); }, -1},
      {"virtual clock", [] { return platform::MakeVirtualClock({2024, 1, 1, 0, 0, 0, 0}); }, -1},
      {"host in UTC", [&] { return HostClockOn(winter, Zone("Etc/UTC")); }, 0},
      {"host in CET", [&] { return HostClockOn(winter, Zone("Europe/Berlin")); }, -60},
      {"host in CEST", [&] { return HostClockOn(summer, Zone("Europe/Berlin")); }, -120},
      {"host in EST", [&] { return HostClockOn(winter, Zone("America/New_York")); }, 300},
      {"host half an hour off", [&] { return HostClockOn(winter, Zone("Asia/Kolkata")); }, -330},
      {"host without zone data", [&] { return HostClockOn(winter, "/nonexistent/localtime"); }, 0},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    Use(row.make());
    EXPECT_EQ(Read().timezone, row.zone);
  }
}

TEST_F(ClockTest, HostZoneIsTheHostsEvenWhenTzSaysOtherwise) {
  // `date` without TZ reads the host's zone the C library's way: an independent reading.
  FILE* date = popen("env -u TZ date +%z", "r");
  // ASSERT leaves the test here, before a null stream could reach fscanf.
  ASSERT_NE(date, nullptr);
  char sign = 0;
  int hours = 0, minutes = 0;
  // The widths split the four digits: +0530 gives 5 and 30, where a plain %d would take 0530 as
  // one number.
  const int read = std::fscanf(date, "%c%2d%2d", &sign, &hours, &minutes);
  // Closed before the check on the count, which may leave the test.
  pclose(date);
  ASSERT_EQ(read, 3);
  // The date command counts east as positive and the zone field counts west, so the sign turns
  // round: +0530 becomes -330 and -0500 becomes 300.
  const int west = (sign == '-' ? 1 : -1) * (hours * 60 + minutes);
  // The clock is built after TZ is set, so a zone taken from the variable would show. The values
  // name different zones, so a host that happens to agree with one still differs from another.
  // Only the zone is asked for, and nothing is set.
  for (const char* tz : {"<+14>-14", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600", "EST5EDT"}) {
    ScopedEnv env("TZ", tz);
    EXPECT_EQ(platform::MakeHostClock()->InitialZone(), west) << "TZ=" << tz;
  }
}

struct HostReadingRow {
  const char* name;
  const char* zone;
  UtcMs machine;
  WallTime shown;
  std::source_location where = std::source_location::current();
};

TEST_F(ClockTest, HostClockShowsTheMachinesTimeInTheHostZone) {
  // Berlin's change of 2024 is tested on both sides: 00:59:59 UTC shows 01:59:59, and one second
  // later the clock shows 03:00:00. The rows for 2060 and 2061 lie past the transitions zone files
  // usually list, so the footer rule must give the offset. Others carry the date along: 18:45 UTC
  // plus 5:30 in Kolkata is 00:15 on the next day, here in the next year.
  const HostReadingRow rows[] = {
      {"UTC", "Etc/UTC", Utc(2024, 1, 15, 12, 0) + 250ms, {2024, 1, 15, 12, 0, 0, 250}},
      {"CET", "Europe/Berlin", Utc(2024, 1, 15, 12, 0), {2024, 1, 15, 13, 0, 0, 0}},
      {"CEST", "Europe/Berlin", Utc(2024, 7, 1, 12, 0), {2024, 7, 1, 14, 0, 0, 0}},
      {"last second of CET", "Europe/Berlin", Utc(2024, 3, 31, 0, 59, 59),
       {2024, 3, 31, 1, 59, 59, 0}},
      {"first second of CEST", "Europe/Berlin", Utc(2024, 3, 31, 1, 0), {2024, 3, 31, 3, 0, 0, 0}},
      {"summer beyond the table", "Europe/Berlin", Utc(2060, 7, 1, 12, 0), {2060, 7, 1, 14, 0, 0, 0}},
      {"winter beyond the table", "Europe/Berlin", Utc(2060, 12, 1, 12, 0), {2060, 12, 1, 13, 0, 0, 0}},
      {"southern summer at new year", "Australia/Sydney", Utc(2061, 1, 1, 12, 0),
       {2061, 1, 1, 23, 0, 0, 0}},
      {"southern winter", "Australia/Sydney", Utc(2060, 7, 1, 12, 0), {2060, 7, 1, 22, 0, 0, 0}},
      {"west of Greenwich", "America/New_York", Utc(2024, 7, 1, 2, 0), {2024, 6, 30, 22, 0, 0, 0}},
      {"half an hour", "Asia/Kolkata", Utc(2024, 12, 31, 18, 45), {2025, 1, 1, 0, 15, 0, 0}},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    // A new machine for each row. The clock is read directly without being installed, so
    // milliseconds are compared in full and not in hundredths.
    FakeMachine machine{row.machine};
    EXPECT_EQ(HostClockOn(machine, Zone(row.zone))->Now(), row.shown);
  }
}

struct HostSettingRow {
  const char* name;
  const char* zone;
  DATETIME record;
  UtcMs machine;
  std::source_location where = std::source_location::current();
};

TEST_F(ClockTest, SettingTheHostClockGivesTheMachineUtc) {
  // Local time minus the offset gives UTC: 12:00 in Berlin's summer is 10:00. A time inside the
  // hour skipped in spring counts with the offset from before the change, so 02:30 in Berlin
  // becomes 01:30 UTC and 02:30 in New York becomes 07:30 UTC.
  const HostSettingRow rows[] = {
      {"CEST", "Europe/Berlin", Record(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 10, 0)},
      {"CET with hundredths", "Europe/Berlin", Record(2024, 1, 15, 12, 0, 0, 50),
       Utc(2024, 1, 15, 11, 0) + 500ms},
      {"hour skipped in spring", "Europe/Berlin", Record(2024, 3, 31, 2, 30, 0),
       Utc(2024, 3, 31, 1, 30)},
      {"hour skipped west of Greenwich", "America/New_York", Record(2024, 3, 10, 2, 30, 0),
       Utc(2024, 3, 10, 7, 30)},
      {"beyond the table", "Europe/Berlin", Record(2060, 7, 1, 12, 0, 0), Utc(2060, 7, 1, 10, 0)},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    // The starting time matches none of the rows, and the clock is not read before it is set, so
    // every record has to reach the machine as a real setting.
    FakeMachine machine{Utc(2024, 5, 5, 5, 5)};
    Use(HostClockOn(machine, Zone(row.zone)));
    EXPECT_EQ(DosSetDateTime(&row.record), NO_ERROR);
    // Comparing the whole list checks the value and also that the setter was called exactly once.
    EXPECT_EQ(machine.settings, std::vector<UtcMs>{row.machine});
  }
}

// A program that wants to change just the zone reads the record, edits that field and writes it
// all back. Taking the stale time in it as a setting would put the machine back by the time passed
// in between, here 1.5 seconds.
TEST_F(ClockTest, WritingBackTheTimeJustReadNeverStepsTheHostClock) {
  FakeMachine machine{Utc(2024, 1, 15, 12, 0) + 340ms};
  Use(HostClockOn(machine, Zone("Europe/Berlin")));
  DATETIME dt = Read();
  ASSERT_EQ(dt.timezone, -60);
  machine.now += 1500ms;  // time passes between reading and writing back
  // The zone is the one field changed; date and time stay as they were read.
  dt.timezone = -120;
  EXPECT_EQ(DosSetDateTime(&dt), NO_ERROR);
  EXPECT_TRUE(machine.settings.empty());
  const DATETIME after = Read();
  EXPECT_EQ(after.timezone, -120);
  // 12:00:00.340 UTC is 13:00:00.340 in Berlin, and the 1500 ms that passed make it 13:00:01.840.
  // The new zone value is kept but does not move the time shown. Multiples of 10 ms pass through
  // the hundredths field without loss.
  EXPECT_EQ(WallOf(after), (WallTime{2024, 1, 15, 13, 0, 1, 840}));

  // A record that differs in one field is a setting, and afterwards the old reading is one too.
  DATETIME later = after;
  later.minutes = 30;
  EXPECT_EQ(DosSetDateTime(&later), NO_ERROR);
  EXPECT_EQ(machine.settings.size(), 1u);
  EXPECT_EQ(DosSetDateTime(&after), NO_ERROR);
  EXPECT_EQ(machine.settings.size(), 2u);
}

// The wanted record has zone 0 while the clock shows -60, so a zone stored in spite of the refusal
// would be noticed.
TEST_F(ClockTest, HostClockWithoutPermissionRefusesAndChangesNothing) {
  FakeMachine machine{Utc(2024, 1, 15, 12, 0)};
  machine.refusal = EPERM;
  Use(HostClockOn(machine, Zone("Europe/Berlin")));
  const DATETIME before = Read();
  const DATETIME wanted = Record(2024, 2, 1, 8, 0, 0, 0, 0);
  // The test asks only for an error and leaves open which one.
  EXPECT_NE(DosSetDateTime(&wanted), NO_ERROR);
  const DATETIME after = Read();
  EXPECT_EQ(WallOf(after), WallOf(before));
  EXPECT_EQ(after.timezone, before.timezone);
}

struct AdvanceRow {
  const char* name;
  WallTime start;
  Milliseconds step;
  WallTime reached;
  int weekday;
  std::source_location where = std::source_location::current();
};

TEST_F(ClockTest, ManualClockMovesWallAndMonotonicTimeTogether) {
  // The steps cross every kind of boundary the calendar has, from seconds to years. From 1 January
  // 2024, 366 days lead to 1 January 2025, because 2024 has a leap day; 28 February leads to the
  // 29th in 2024 but to 1 March in 2023.
  const AdvanceRow rows[] = {
      {"a timer tick", {2024, 5, 6, 12, 0, 0, 0}, 250ms, {2024, 5, 6, 12, 0, 0, 250}, 1},
      {"across midnight", {2024, 5, 6, 23, 59, 59, 900}, 200ms, {2024, 5, 7, 0, 0, 0, 100}, 2},
      {"to the first of May", {2024, 4, 30, 23, 59, 59, 0}, 1s, {2024, 5, 1, 0, 0, 0, 0}, 3},
      {"into a leap day", {2024, 2, 28, 23, 0, 0, 0}, 1h, {2024, 2, 29, 0, 0, 0, 0}, 4},
      {"over February's end", {2023, 2, 28, 23, 0, 0, 0}, 1h, {2023, 3, 1, 0, 0, 0, 0}, 3},
      {"across the year end", {2024, 12, 31, 23, 59, 59, 999}, 1ms, {2025, 1, 1, 0, 0, 0, 0}, 3},
      {"a whole leap year", {2024, 1, 1, 0, 0, 0, 0}, 366 * 24h, {2025, 1, 1, 0, 0, 0, 0}, 3},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    auto& clock = UseManual(row.start);
    // The difference is measured, so the row does not depend on where monotonic time begins.
    const Milliseconds monotonic = clock.Monotonic();
    clock.Advance(row.step);
    EXPECT_EQ(clock.Monotonic() - monotonic, row.step);
    EXPECT_EQ(clock.Now(), row.reached);
    const DATETIME dt = Read();
    // Read again through the API, which has hundredths only. The times reached are therefore
    // multiples of 10 ms.
    EXPECT_EQ(WallOf(dt), row.reached);
    EXPECT_EQ(dt.weekday, row.weekday);
  }
}

// Setting the wall clock back an hour must not disturb intervals measured on monotonic time. It
// still reads the 5 seconds advanced, which also needs a new manual clock to begin at zero.
TEST_F(ClockTest, SettingTheManualClockLeavesMonotonicTimeAlone) {
  auto& clock = UseManual({2024, 5, 6, 12, 0, 0, 0});
  clock.Advance(5s);
  const DATETIME earlier = Record(2024, 5, 6, 11, 0, 0);
  EXPECT_EQ(DosSetDateTime(&earlier), NO_ERROR);
  EXPECT_EQ(clock.Now(), (WallTime{2024, 5, 6, 11, 0, 0, 0}));
  EXPECT_EQ(clock.Monotonic(), 5s);
}

TEST_F(ClockTest, VirtualClockRunsInRealTimeFromItsStart) {
  // The start is 20 ms before the new year, so the 40 ms sleep has to carry the clock over the
  // change of every field.
  const WallTime start{2031, 12, 31, 23, 59, 59, 980};
  // Taken before the clock exists, and its partner after the reading, so the real time measured
  // encloses the time the clock can have run.
  const auto steadyBefore = std::chrono::steady_clock::now();
  Use(platform::MakeVirtualClock(start));
  auto& clock = platform::CurrentTimeSource();
  const Milliseconds monotonicBefore = clock.Monotonic();
  std::this_thread::sleep_for(40ms);
  const DATETIME dt = Read();
  const auto steadyElapsed = std::chrono::steady_clock::now() - steadyBefore;

  // 40 ms or more have passed on the clock, but no more than really passed.
  const WallTime now = WallOf(dt);
  EXPECT_EQ(now.year, 2032);
  // Time since midnight plus the 20 ms before it gives the time since the start: 00:00:00.020
  // means 40 ms. Minutes are left out, so this holds while the reading falls in the first minute
  // of the year.
  const int elapsedMs = (now.second * 1000 + now.millisecond) + 20;
  // Reading in hundredths cannot push a good result below 40, since the start and the sleep are
  // both whole hundredths: after 47 ms the reading is still .020.
  EXPECT_GE(elapsedMs, 40);
  EXPECT_LE(std::chrono::milliseconds(elapsedMs), steadyElapsed + 10ms);
  EXPECT_GE(clock.Monotonic() - monotonicBefore, 40ms);

  const DATETIME wanted = Record(2030, 6, 1, 8, 0, 0);
  EXPECT_EQ(DosSetDateTime(&wanted), NO_ERROR);
  std::this_thread::sleep_for(20ms);
  const WallTime afterSet = clock.Now();
  // The clock runs on after the setting, so seconds and milliseconds are blanked here and checked
  // for the 20 ms slept below. The comparison holds if less than a minute passes after the
  // setting.
  EXPECT_EQ((WallTime{afterSet.year, afterSet.month, afterSet.day, afterSet.hour, afterSet.minute, 0, 0}),
            (WallTime{2030, 6, 1, 8, 0, 0, 0}));
  EXPECT_GE(afterSet.second * 1000 + afterSet.millisecond, 20);
}

struct ParseRow {
  const char* text;
  WallTime parsed;
  std::source_location where = std::source_location::current();
};

TEST(ParseWallTime, ReadsTheStrictForm) {
  const ParseRow rows[] = {
      {"2024-03-15T09:05", {2024, 3, 15, 9, 5, 0, 0}},
      {"2024-02-29T23:59:59", {2024, 2, 29, 23, 59, 59, 0}},
      {"1980-01-01T00:00:00", {1980, 1, 1, 0, 0, 0, 0}},
      {"2079-12-31T23:59", {2079, 12, 31, 23, 59, 0, 0}},
  };
  for (const auto& row : rows) {
    // Filled with twos beforehand, so a field the parser left alone would show, above all the
    // seconds and milliseconds that the short form does not mention.
    WallTime parsed{2000, 2, 2, 2, 2, 2, 2};
    EXPECT_TRUE(platform::ParseWallTime(row.text, &parsed)) << row.text;
    EXPECT_EQ(parsed, row.parsed) << row.text;
  }
}

TEST(ParseWallTime, RefusesEverythingElse) {
  // Beside wrong separators and missing digits, the list has text that a lenient number reader
  // would take, such as the sign in +024, and well-formed text whose date, time or year is out of
  // range.
  const char* rows[] = {
      "",
      "2024-03-15",
      "2024-3-15T09:05",
      "2024-03-15 09:05",
      "2024-03-15t09:05",
      "2024-03-15T9:05",
      "2024-03-15T09:05:",
      "2024-03-15T09:05:5",
      "2024-03-15T09:05Z",
      "+024-03-15T09:05",
      "2024-03-15T09:05:60",
      "2024-13-01T00:00",
      "2023-02-29T00:00",
      "2024-04-31T00:00",
      "2024-03-15T24:00",
      "1979-12-31T23:59",
      "2080-01-01T00:00",
  };
  const WallTime untouched{2000, 2, 2, 2, 2, 2, 2};
  for (const char* text : rows) {
    WallTime parsed = untouched;
    EXPECT_FALSE(platform::ParseWallTime(text, &parsed)) << '"' << text << '"';
    // A refused text must leave the output as it was, even when the first fields were readable
    // before the fault was found.
    EXPECT_EQ(parsed, untouched) << '"' << text << '"';
  }
  WallTime parsed;
  EXPECT_FALSE(platform::ParseWallTime(nullptr, &parsed));
}

}  // namespace
