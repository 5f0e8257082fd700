// The engines against the libraries a developer would otherwise reach for: the default
// date line by FormatDateTime, strftime and QDateTime::toString, each starting from the
// clock's DATETIME; a TZ text read afresh and evaluated by ParseZone + EvaluateZone and by
// glibc's tzset + localtime_r, with the clock write that EvaluateZone includes measured on
// its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <string>

#include "clock/format.h"
#include "platform/dos/timesource.h"
#include "zone/calendar.h"
#include "zone/rules.h"

namespace {

void UseEnglishNames() {
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 7; ++i) std::strncpy(DayNames[i], days[i], NameCapacity);
  for (int i = 0; i < 12; ++i) std::strncpy(MonthNames[i + 1], months[i], NameCapacity);
}

// Saturday 1 January 2000, 10:00, ten hours east, as DosGetDateTime gives it (weekday
// included): "Sat, 01-Jan-2000 +10:00".
DATETIME Reading() {
  DATETIME dt{};
  dt.year = 2000;
  dt.month = 1;
  dt.day = 1;
  dt.hours = 10;
  dt.timezone = -600;
  dt.weekday = 6;
  return dt;
}

// A benchmark whose side does not give the text it should measures nothing worth comparing.
bool Gives(benchmark::State& state, const std::string& got, const char* expected) {
  if (got == expected) return true;
  state.SkipWithError(("gives \"" + got + "\", not \"" + expected + "\"").c_str());
  return false;
}

// The default date line from two readings a day apart in turn, so that each call has a new
// reading to format, as the clock's every tick has.
void BM_FormatDateTimeNewReading(benchmark::State& state) {
  UseEnglishNames();
  DATETIME readings[2] = {Reading(), Reading()};
  readings[1].day = 2;
  char format[64] = "ddd, dd-mmm-yyyy zz:zz";
  char line[64];
  FormatDateTime(readings[1], format, line);
  if (!Gives(state, line, "Sun, 02-Jan-2000 +10:00")) return;
  unsigned turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readings);
    benchmark::DoNotOptimize(format);
    FormatDateTime(readings[turn], format, line);
    turn ^= 1;
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatDateTimeNewReading);

// What a caller of strftime does with the clock's reading: fill a struct tm, the weekday
// taken from the reading rather than computed. strftime has no "+hh:mm"; "%z" writes the
// same offset without the colon.
std::tm TmOf(const DATETIME& dt) {
  std::tm tm{};
  tm.tm_year = dt.year - 1900;
  tm.tm_mon = dt.month - 1;
  tm.tm_mday = dt.day;
  tm.tm_hour = dt.hours;
  tm.tm_min = dt.minutes;
  tm.tm_sec = dt.seconds;
  tm.tm_wday = dt.weekday;
  tm.tm_gmtoff = -60L * dt.timezone;
  return tm;
}

void BM_Strftime(benchmark::State& state) {
  DATETIME dt = Reading();
  char format[64] = "%a, %d-%b-%Y %z";
  char line[64];
  std::tm first = TmOf(dt);
  std::strftime(line, sizeof line, format, &first);
  if (!Gives(state, line, "Sat, 01-Jan-2000 +1000")) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dt);
    benchmark::DoNotOptimize(format);
    const std::tm tm = TmOf(dt);
    std::strftime(line, sizeof line, format, &tm);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Strftime);

// The QDateTime made from the reading each time, as a caller holding a DATETIME must. This
// Qt has no "+hh:mm" code; "t" writes the offset as "UTC+10:00".
QDateTime QDateTimeOf(const DATETIME& dt) {
  return QDateTime(QDate(dt.year, dt.month, dt.day), QTime(dt.hours, dt.minutes, dt.seconds),
                   Qt::OffsetFromUTC, -60 * dt.timezone);
}

void BM_QDateTimeToString(benchmark::State& state) {
  DATETIME dt = Reading();
  const QString format = QStringLiteral("ddd, dd-MMM-yyyy t");
  if (!Gives(state, QDateTimeOf(dt).toString(format).toStdString(), "Sat, 01-Jan-2000 UTC+10:00"))
    return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dt);
    QString line = QDateTimeOf(dt).toString(format);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_QDateTimeToString);

// Two equivalent texts in turn, so that each round must read a new one: central and
// eastern European time, summer time from the last Sunday of March to the last Sunday of
// October. At midsummer both put the clock 120 and 180 minutes east.
constexpr char VelmoraTexts[2][48] = {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
                                      "EET-2EEST,3,-1,0,10800,10,-1,0,14400,3600"};
char PosixSettings[2][40] = {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TZ=EET-2EEST,M3.5.0/3,M10.5.0/4"};
constexpr long SummerOffsets[2] = {-120, -180};  // minutes west

void BM_ParseZoneEvaluateZone(benchmark::State& state) {
  auto previous = platform::InstallTimeSource(
      std::make_unique<platform::ManualClock>(platform::WallTime{2024, 6, 15, 12, 0}));
  std::unique_ptr<ZoneRule> rule;
  std::unique_ptr<SummerInfo> summer;
  for (unsigned i = 0; i < 2; ++i) {
    ParseZone(VelmoraTexts[i], rule);
    if (EvaluateZone(*rule, summer).offset != SummerOffsets[i])
      state.SkipWithError("not the offsets glibc finds");
  }
  unsigned round = 0;
  for (auto _ : state) {
    ParseZone(VelmoraTexts[round++ & 1], rule);
    const ZoneEvaluation evaluation = EvaluateZone(*rule, summer);
    benchmark::DoNotOptimize(evaluation);
  }
  platform::InstallTimeSource(std::move(previous));
}
BENCHMARK(BM_ParseZoneEvaluateZone);

// The part of EvaluateZone that is the platform's: the must-complete section, the two
// priority changes and the write of the zone field, here with the offsets of the two texts.
void BM_SetClockZone(benchmark::State& state) {
  auto previous = platform::InstallTimeSource(
      std::make_unique<platform::ManualClock>(platform::WallTime{2024, 6, 15, 12, 0}));
  unsigned round = 0;
  for (auto _ : state) SetClockZone(SummerOffsets[round++ & 1]);
  platform::InstallTimeSource(std::move(previous));
}
BENCHMARK(BM_SetClockZone);

// putenv of a ready "TZ=..." is the cheapest way to hand tzset a new text.
void BM_TzsetLocaltime(benchmark::State& state) {
  const std::time_t midsummer = 1718452800;  // 2024-06-15 12:00 UTC
  std::tm tm{};
  for (unsigned i = 0; i < 2; ++i) {
    putenv(PosixSettings[i]);
    tzset();
    localtime_r(&midsummer, &tm);
    if (tm.tm_gmtoff != -60 * SummerOffsets[i] || tm.tm_isdst != 1)
      state.SkipWithError("not the offsets ParseZone finds");
  }
  unsigned round = 0;
  for (auto _ : state) {
    putenv(PosixSettings[round++ & 1]);
    tzset();
    localtime_r(&midsummer, &tm);
    benchmark::DoNotOptimize(tm);
  }
  unsetenv("TZ");
  tzset();
}
BENCHMARK(BM_TzsetLocaltime);

// SetClockZone raises the thread to time-critical and back; where the host allows that,
// each of the two changes is real scheduler work, where it refuses, nothing is asked of it.
bool MayRaisePriority() {
  return std::async(std::launch::async, [] {
           return setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - 1) == 0;
         }).get();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("priority raise", MayRaisePriority() ? "permitted" : "refused");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
