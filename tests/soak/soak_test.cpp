// The whole program on a manual clock through months of simulated time, its Zone page
// checked at every tick against glibc's reading of the same zone, and its heap measured.
//
// The clock ticks every 250 ms through the minutes around midnights and the hours around
// summer-time changes, and jumps 1 to 6 hours between them, as a machine waking from sleep.
// VELMORA_SOAK=full runs two years of two zones; the default run covers one change each
// way and the midnights next to them; VELMORA_SOAK=brief only the spring change and its
// midnights (for slow runs such as under valgrind).
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/timesource.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "tests/app/harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_SOAK_ASAN 1
#endif
#ifdef VELMORA_SOAK_ASAN
// The sanitizer's own count of live bytes (its allocator replaces malloc's statistics).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace std::chrono_literals;
using platform::Milliseconds;
using platform::WallTime;

constexpr std::int64_t Hour = 3600;
constexpr std::int64_t Day = 24 * Hour;

bool SoakIs(const char* form) {
  const char* soak = std::getenv("VELMORA_SOAK");
  return soak != nullptr && std::string(soak) == form;
}

bool FullRun() { return SoakIs("full"); }

// Wall times are counted as seconds (or milliseconds) of a day-by-day calendar with no
// zone, which is what the manual clock shows.
std::int64_t WallSeconds(const WallTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return timegm(&tm);
}

std::int64_t WallMs(const WallTime& t) { return WallSeconds(t) * 1000 + t.millisecond; }

std::tm Calendar(std::int64_t wallSeconds) {
  const std::time_t t = wallSeconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// glibc's localtime_r under a POSIX TZ text. TZ is set for this process only while a
// question is answered, so the program under test never runs with it.
class GlibcZone {
 public:
  // Reads the zone's changes between two UTC instants.
  GlibcZone(std::string posix, std::int64_t fromUtc, std::int64_t toUtc)
      : posix_(std::move(posix)) {
    Scope scope(posix_);
    long before = Offset(fromUtc);
    offsets_.push_back(before);
    for (std::int64_t t = fromUtc + Hour; t <= toUtc; t += Hour) {
      const long now = Offset(t);
      if (now == before) continue;
      std::int64_t low = t - Hour, high = t;  // Offset(low) == before, Offset(high) != before
      while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        (Offset(mid) == before ? low : high) = mid;
      }
      changes_.push_back({high, before});
      if (std::find(offsets_.begin(), offsets_.end(), now) == offsets_.end())
        offsets_.push_back(now);
      before = now;
    }
  }

  struct Reading {
    std::int64_t utcMs;
    long gmtoff;  // seconds east of Greenwich
    bool summer;
  };

  // The one instant whose local time is the wall time; none in the hour that is skipped
  // or passed twice.
  std::optional<Reading> AtWall(std::int64_t wallMs) const {
    Scope scope(posix_);
    const std::int64_t wall = wallMs / 1000;
    std::optional<Reading> found;
    int matches = 0;
    for (long offset : offsets_) {
      const std::time_t utc = wall - offset;
      std::tm local{};
      localtime_r(&utc, &local);
      std::tm asWall = local;  // timegm rewrites its argument's zone fields
      if (timegm(&asWall) != wall) continue;
      ++matches;
      found =
          Reading{utc * std::int64_t{1000} + wallMs % 1000, local.tm_gmtoff, local.tm_isdst > 0};
    }
    return matches == 1 ? found : std::nullopt;
  }

  struct Change {
    std::int64_t utc;   // the first second of the new offset
    long offsetBefore;  // seconds east of Greenwich
  };

  // The first change after the instant, in UTC seconds.
  std::optional<std::int64_t> NextChange(std::int64_t utcMs) const {
    for (const Change& change : changes_) {
      if (change.utc * 1000 > utcMs) return change.utc;
    }
    return std::nullopt;
  }

  std::size_t ChangesBetween(std::int64_t fromUtc, std::int64_t toUtc) const {
    return static_cast<std::size_t>(
        std::count_if(changes_.begin(), changes_.end(),
                      [&](const Change& c) { return c.utc > fromUtc && c.utc <= toUtc; }));
  }
  const std::vector<Change>& Changes() const { return changes_; }
  const std::vector<long>& Offsets() const { return offsets_; }

 private:
  class Scope {
   public:
    explicit Scope(const std::string& tz) {
      if (const char* old = std::getenv("TZ")) saved_ = old;
      setenv("TZ", tz.c_str(), 1);
      tzset();
    }
    ~Scope() {
      if (saved_)
        setenv("TZ", saved_->c_str(), 1);
      else
        unsetenv("TZ");
      tzset();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::optional<std::string> saved_;
  };

  static long Offset(std::int64_t utc) {
    const std::time_t t = utc;
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
  }

  std::string posix_;
  std::vector<Change> changes_;
  std::vector<long> offsets_;
};

// The countdown a display shows for the seconds left: seconds below 90, minutes below 180,
// hours up to 71, days beyond; each rounded to the nearest.
struct Countdown {
  long amount;
  int unit;  // 0 days, 1 hours, 2 minutes, 3 seconds
};

Countdown Rounded(std::int64_t s) {
  if (s < 90) return {static_cast<long>(s), 3};
  const std::int64_t m = (s + 30) / 60;
  if (m < 180) return {static_cast<long>(m), 2};
  const std::int64_t h = (m + 30) / 60;
  if (h <= 71) return {static_cast<long>(h), 1};
  return {static_cast<long>((h + 12) / 24), 0};
}

constexpr const char* UnitWords[] = {"day(s)", "hour(s)", "minute(s)", "second(s)"};

std::string OffsetLine(long gmtoff) {
  const long minutes = std::labs(gmtoff) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "Your time zone: %c%02ld%02ld", gmtoff > 0 ? '+' : '-',
                minutes / 60, minutes % 60);
  return text;
}

std::string StateLine(bool summer) {
  return summer ? "Summer time is in effect" : "Standard time is in effect";
}

std::string CountdownLine(const Countdown& c) {
  return "Next change in " + std::to_string(c.amount) + " " + UnitWords[c.unit];
}

// The unit of a countdown line as shown, -1 when it names none.
int ShownUnit(const std::string& line) {
  for (int unit = 0; unit < 4; ++unit) {
    const std::string word = UnitWords[unit];
    if (line.size() >= word.size() &&
        line.compare(line.size() - word.size(), word.size(), word) == 0)
      return unit;
  }
  return -1;
}

std::size_t LiveHeapBytes() {
#ifdef VELMORA_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::size_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct SoakCase {
  const char* name;
  const char* programTz;  // what the program reads
  const char* posixTz;    // the same zone for glibc
  WallTime start;
  int days;
  // Midnights ticked through: all of them, or only those within two days of a change.
  bool everyMidnight;
  unsigned seed;
};

void PrintTo(const SoakCase& soak, std::ostream* out) { *out << soak.name; }

struct Window {
  std::int64_t from, to;  // wall seconds
};

// The stretches ticked through, in order and merged: the 10 minutes around each chosen
// midnight and the 3 hours around each change of the zone, in wall time.
std::vector<Window> Windows(const SoakCase& soak, const GlibcZone& zone, std::int64_t begin,
                            std::int64_t end) {
  std::vector<Window> windows;
  std::vector<std::int64_t> changeWalls;
  for (const GlibcZone::Change& change : zone.Changes())
    changeWalls.push_back(change.utc + change.offsetBefore);
  for (std::int64_t wall : changeWalls) windows.push_back({wall - 90 * 60, wall + 90 * 60});
  for (std::int64_t midnight = begin - begin % Day + Day; midnight < end; midnight += Day) {
    bool chosen = soak.everyMidnight;
    for (std::int64_t wall : changeWalls) chosen = chosen || std::llabs(wall - midnight) < 2 * Day;
    if (chosen) windows.push_back({midnight - 5 * 60, midnight + 5 * 60});
  }
  std::sort(windows.begin(), windows.end(),
            [](const Window& a, const Window& b) { return a.from < b.from; });
  std::vector<Window> merged;
  for (const Window& w : windows) {
    if (w.to <= begin || w.from >= end) continue;
    if (!merged.empty() && w.from <= merged.back().to)
      merged.back().to = std::max(merged.back().to, w.to);
    else
      merged.push_back({std::max(w.from, begin), std::min(w.to, end)});
  }
  return merged;
}

// Runs inside the program's process, one step each time the program waits for input.
class Soak {
 public:
  explicit Soak(const SoakCase& soak)
      : begin_(WallSeconds(soak.start)),
        end_(begin_ + soak.days * Day),
        zone_(soak.posixTz, begin_ - 2 * Day, end_ + 400 * Day),
        windows_(Windows(soak, zone_, begin_, end_)),
        random_(soak.seed) {}

  void Step(headless::HeadlessDriver& screen) {
    const std::int64_t now = WallMs(platform::CurrentTimeSource().Now());
    if (ticks_ == 0) {
      // The harness records every message, which would grow with every tick; the
      // windows themselves are what the soak reads.
      pm::SetMessageObserver(nullptr, nullptr);
      // The full run outlasts the harness's guard against a hung session.
      if (FullRun()) alarm(6 * 3600);
    }
    // The program read the clock as it started, so the start counts as a tick.
    Check(now);
    if (ticks_ == 1) {
      heapStart_ = LiveHeapBytes();
      residentStart_ = ResidentBytes();
    }
    ++ticks_;
    const std::int64_t next = NextTick(now);
    if (next >= end_ * 1000) {
      Finish(now);
      screen.RequestClose(pm::FindWindowById(resources::BigFrame));
      return;
    }
    screen.Advance(Milliseconds{next - now});
    screen.Then([this](headless::HeadlessDriver& s) { Step(s); });
  }

 private:
  std::int64_t NextTick(std::int64_t nowMs) {
    while (window_ < windows_.size() && windows_[window_].to * 1000 <= nowMs) ++window_;
    if (window_ == windows_.size()) return end_ * 1000;
    const Window& w = windows_[window_];
    if (nowMs >= w.from * 1000) return nowMs + 250;
    ++jumps_;
    std::uniform_int_distribution<std::int64_t> jump(1 * Hour * 1000, 6 * Hour * 1000);
    return std::min(nowMs + jump(random_), w.from * 1000);
  }

  void Check(std::int64_t wallMs) {
    const std::tm now = Calendar(wallMs / 1000);
    const std::string countdownShown = apptest::WindowText(resources::nextchange);
    // When the Clock page wakes the Zone page: at a change of day, and of the hour,
    // minute or second as far as the unit shown before this tick asks.
    const int level = level_;
    level_ = ShownUnit(countdownShown);
    bool woken = !previous_ || now.tm_mday != previous_->tm_mday;
    if (previous_ && !woken) {
      woken = (level != 0 && now.tm_hour != previous_->tm_hour) ||
              (level >= 2 && now.tm_min != previous_->tm_min) ||
              (level >= 3 && now.tm_sec != previous_->tm_sec);
    }
    previous_ = now;

    const std::optional<GlibcZone::Reading> reading = zone_.AtWall(wallMs);
    if (woken) {
      expectedCountdown_.reset();
      if (reading) {
        if (const auto change = zone_.NextChange(reading->utcMs)) {
          const std::int64_t leftMs = *change * 1000 - reading->utcMs;
          expectedCountdown_ = CountdownLine(Rounded((leftMs + 999) / 1000));
        }
      }
    }
    if (!reading) {
      ++skipped_;
      return;
    }
    ++checked_;
    Compare(wallMs, "offset", apptest::WindowText(resources::YTZ), OffsetLine(reading->gmtoff));
    Compare(wallMs, "state", apptest::WindowText(resources::YouAreOn), StateLine(reading->summer));
    if (expectedCountdown_) Compare(wallMs, "countdown", countdownShown, *expectedCountdown_);
  }

  void Compare(std::int64_t wallMs, const char* what, const std::string& shown,
               const std::string& expected) {
    if (shown == expected) return;
    if (++mismatches_ > 10) return;
    const std::tm t = Calendar(wallMs / 1000);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(wallMs % 1000));
    apptest::Note("mismatch", std::string(when) + " " + what + ": shown \"" + shown +
                                  "\", glibc \"" + expected + "\"");
  }

  void Finish(std::int64_t lastMs) {
    const std::size_t heapEnd = LiveHeapBytes();
    const std::size_t residentEnd = ResidentBytes();
    const auto first = zone_.AtWall(begin_ * 1000);
    const auto last = zone_.AtWall(lastMs);
    const std::size_t changes =
        first && last ? zone_.ChangesBetween(first->utcMs / 1000, last->utcMs / 1000) : 0;
    apptest::Note("ticks", std::to_string(ticks_));
    apptest::Note("checked", std::to_string(checked_));
    apptest::Note("skipped", std::to_string(skipped_));
    apptest::Note("jumps", std::to_string(jumps_));
    apptest::Note("days", std::to_string((lastMs / 1000 - begin_) / Day));
    apptest::Note("changes", std::to_string(changes));
    apptest::Note("mismatches", std::to_string(mismatches_));
    apptest::Note("heap start", std::to_string(heapStart_));
    apptest::Note("heap end", std::to_string(heapEnd));
    apptest::Note("resident start", std::to_string(residentStart_));
    apptest::Note("resident end", std::to_string(residentEnd));
  }

  std::int64_t begin_, end_;
  GlibcZone zone_;
  std::vector<Window> windows_;
  std::size_t window_ = 0;
  std::mt19937_64 random_;
  std::optional<std::tm> previous_;
  int level_ = 0;
  std::optional<std::string> expectedCountdown_;
  long ticks_ = 0, checked_ = 0, skipped_ = 0, jumps_ = 0, mismatches_ = 0;
  std::size_t heapStart_ = 0, residentStart_ = 0;
};

class SoakTest : public ::testing::TestWithParam<SoakCase> {};

TEST_P(SoakTest, ZonePageAgreesWithGlibcAndTheHeapStaysFlat) {
  const SoakCase& soak = GetParam();
  if (!FullRun() && soak.everyMidnight) GTEST_SKIP() << "only with VELMORA_SOAK=full";

  SoakCase form = soak;
  if (SoakIs("brief")) form.days = 4;

  apptest::Session session;
  session.Clock(form.start);
  session.Env("TZ", soak.programTz);
  // Made in the child, which ends with the program and frees it at exit.
  static std::unique_ptr<Soak> running;
  session.Then([&form](headless::HeadlessDriver& screen) {
    running = std::make_unique<Soak>(form);
    running->Step(screen);
  });
  const apptest::Result run = session.Run();

  ASSERT_TRUE(run.reported);
  EXPECT_EQ(run.status, 0);
  for (const std::string& mismatch : run.Notes("mismatch")) ADD_FAILURE() << mismatch;
  EXPECT_EQ(run.Note("mismatches"), "0");
  const long checked = std::stol(run.Note("checked"));
  const long changes = std::stol(run.Note("changes"));
  EXPECT_GE(changes, SoakIs("brief") ? 1 : 2) << "the run crossed too few changes";
  EXPECT_GT(checked, 20000) << "too few ticks were compared";

  // A few bytes lost per tick would show as megabytes; the slack allows for buffers that
  // are allocated once, late.
  const long long heapStart = std::stoll(run.Note("heap start"));
  const long long heapEnd = std::stoll(run.Note("heap end"));
  EXPECT_LT(heapEnd - heapStart, 256 * 1024) << "the heap grew during the run";

  std::printf(
      "soak %s: %s ticks (%ld compared, %s skipped in the hour that is skipped or "
      "repeated, %s jumps), %s days, %ld changes crossed, %s mismatches, heap %lld -> "
      "%lld bytes, resident %s -> %s bytes\n",
      soak.name, run.Note("ticks").c_str(), checked, run.Note("skipped").c_str(),
      run.Note("jumps").c_str(), run.Note("days").c_str(), changes, run.Note("mismatches").c_str(),
      heapStart, heapEnd, run.Note("resident start").c_str(), run.Note("resident end").c_str());
}

// Spring and autumn changes of 2027 with the midnights beside them, then two whole years
// of a northern and a southern zone.
const SoakCase Cases[] = {
    {"central_europe_spring_to_autumn",
     "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
     "CET-1CEST,M3.5.0,M10.5.0/3",
     {2027, 3, 26, 12, 0, 0, 0},
     222,
     false,
     1},
    {"central_europe_two_years",
     "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600",
     "CET-1CEST,M3.5.0,M10.5.0/3",
     {2027, 1, 1, 12, 0, 0, 0},
     731,
     true,
     2},
    {"eastern_australia_two_years",
     "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600",
     "AEST-10AEDT,M10.1.0,M4.1.0/3",
     {2027, 1, 1, 12, 0, 0, 0},
     731,
     true,
     3},
};

INSTANTIATE_TEST_SUITE_P(Zones, SoakTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
