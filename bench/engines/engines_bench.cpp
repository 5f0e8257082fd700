// The engines against the libraries a developer would otherwise reach for: the default
// date line by FormatDateTime, strftime and QDateTime::toString; a TZ text read afresh
// and evaluated by ParseZone + EvaluateZone and by glibc's tzset + localtime_r, with the
// clock write that EvaluateZone includes measured on its own.
#include <benchmark/benchmark.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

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

// Saturday 1 January 2000, 10:00, ten hours east: "Sat, 01-Jan-2000 +10:00".
void BM_FormatDateTime(benchmark::State& state) {
  UseEnglishNames();
  DATETIME dt;
  dt.year = 2000;
  dt.month = 1;
  dt.day = 1;
  dt.hours = 10;
  dt.timezone = -600;
  char format[64] = "ddd, dd-mmm-yyyy zz:zz";
  char line[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(format);
    FormatDateTime(dt, format, line);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatDateTime);

void BM_Strftime(benchmark::State& state) {
  std::tm tm{};
  tm.tm_year = 100;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  tm.tm_wday = 6;
  tm.tm_gmtoff = 36000;
  char line[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(tm);
    std::strftime(line, sizeof line, "%a, %d-%b-%Y %z", &tm);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_Strftime);

void BM_QDateTimeToString(benchmark::State& state) {
  const QDateTime dt(QDate(2000, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, 36000);
  const QString format = QStringLiteral("ddd, dd-MMM-yyyy t");
  for (auto _ : state) {
    QString line = dt.toString(format);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_QDateTimeToString);

// Two texts in turn, so that each round must read a new one.
constexpr char VelmoraTexts[2][48] = {"CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
                                      "EET-2EEST,3,-1,0,10800,10,-1,0,14400,3600"};
constexpr const char* PosixTexts[2] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EET-2EEST,M3.5.0/3,M10.5.0/4"};

void BM_ParseZoneEvaluateZone(benchmark::State& state) {
  auto previous = platform::InstallTimeSource(
      std::make_unique<platform::ManualClock>(platform::WallTime{2024, 6, 15, 12, 0}));
  std::unique_ptr<ZoneRule> rule;
  std::unique_ptr<SummerInfo> summer;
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
  for (auto _ : state) SetClockZone(round++ & 1 ? -180 : -120);
  platform::InstallTimeSource(std::move(previous));
}
BENCHMARK(BM_SetClockZone);

void BM_TzsetLocaltime(benchmark::State& state) {
  const std::time_t midsummer = 1718452800;  // 2024-06-15 12:00 UTC
  unsigned round = 0;
  std::tm tm{};
  for (auto _ : state) {
    setenv("TZ", PosixTexts[round++ & 1], 1);
    tzset();
    localtime_r(&midsummer, &tm);
    benchmark::DoNotOptimize(tm);
  }
  unsetenv("TZ");
  tzset();
}
BENCHMARK(BM_TzsetLocaltime);

}  // namespace

BENCHMARK_MAIN();
