// The formatting engine: one pass over the format text, each character either the first
// letter of a code, which writes a field of the reading, or a literal copied as it is.
#include "clock/format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/init.h"

NameText DayNames[7];
NameText MonthNames[13];

namespace {

bool formattingReady = false;

// Days of a common year before the first of each month; entry 13 is the year's length.
constexpr int CumulativeDays[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// A format that shares memory with the output is read from a copy of at most this many
// characters, a longer one cut to it; the Clock page's formats have 64.
constexpr std::size_t OverlapCopyCapacity = 256;

bool ValidMonth(int month) { return month >= 1 && month <= 12; }

// The weekday (0 = Sunday) under the every-fourth-year leap rule of the whole program:
// (5q + 6) mod 7 for the year's first day, r + 1 more in a year after a leap year, the day
// of the year, and 6 to count from Sunday; every term is at least 0, so one remainder does.
int WeekdayOf(const DATETIME& dt) {
  const unsigned q = dt.year / 4u;
  const unsigned r = dt.year % 4u;
  unsigned days = 5 * q + 6 + (r != 0 ? r + 1 : 0) + 6 + dt.day - 1u +
                  static_cast<unsigned>(ValidMonth(dt.month) ? CumulativeDays[dt.month] : 0);
  if (r == 0 && dt.month > 2) ++days;
  return static_cast<int>(days % 7);
}

// The first letters of codes, each with its code; every other character is literal.
enum CodeKind : unsigned char {
  Literal,
  IndicatorCode,  // AM, PM
  HourCode,       // HH, Hh, hH, hh
  MinuteCode,     // MM
  SecondCode,     // SS, Ss, sS, ss
  DayCode,        // ddd, dd
  MonthCode,      // mmm, mm
  YearCode,       // yyyy, yy
  ZoneCode,       // zz
};
constexpr std::array<CodeKind, 256> CodeKinds = [] {
  std::array<CodeKind, 256> kinds{};
  kinds['A'] = kinds['P'] = IndicatorCode;
  kinds['H'] = kinds['h'] = HourCode;
  kinds['M'] = MinuteCode;
  kinds['S'] = kinds['s'] = SecondCode;
  kinds['d'] = DayCode;
  kinds['m'] = MonthCode;
  kinds['y'] = YearCode;
  kinds['z'] = ZoneCode;
  return kinds;
}();

bool IsHourLetter(char c) { return c == 'H' || c == 'h'; }
bool IsSecondLetter(char c) { return c == 'S' || c == 's'; }

// "AM" or "PM" anywhere in the format, as a code or inside literal text, selects the
// 12-hour style for every hour code.
bool TwelveHour(const char* format, std::size_t length) {
  const char* const end = format + length;
  for (const char* m = format; m != end; ++m) {
    m = static_cast<const char*>(std::memchr(m, 'M', static_cast<std::size_t>(end - m)));
    if (m == nullptr) return false;
    if (m != format && (m[-1] == 'A' || m[-1] == 'P')) return true;
  }
  return false;
}

// One call's pass over the format: the reading, the hour style, the write position in the
// output and whether the zone's hours are written yet.
class Scan {
 public:
  Scan(const DATETIME& dt, const char* format, std::size_t length, std::span<char> out)
      : dt_(dt), format_(format), length_(length), twelveHour_(TwelveHour(format, length)),
        next_(out.data()), end_(out.data() + out.size()) {}

  void Run() {
    for (std::size_t i = 0; i < length_;) i += Step(i);
    if (next_ != end_) *next_ = '\0';
  }

 private:
  // A position beyond the end of the format holds no character and matches nothing.
  char At(std::size_t i) const { return i < length_ ? format_[i] : '\0'; }

  // Characters at or beyond the capacity of the output are dropped.
  void Put(char c) {
    if (next_ != end_) *next_++ = c;
  }

  // Two digits with a leading zero. A value of 100 or more keeps its third digit: zone hours
  // of an offset beyond 99 hours, the century of a year from 10000 on, a byte out of range;
  // none reaches 1000.
  void Number(unsigned value) {
    if (value >= 100) {
      Put(static_cast<char>('0' + value / 100));
      value %= 100;
    }
    Put(static_cast<char>('0' + value / 10));
    Put(static_cast<char>('0' + value % 10));
  }

  // Up to the name's NUL, or all its characters when it has none.
  void Name(const NameText& name) {
    for (char c : name) {
      if (c == '\0') return;
      Put(c);
    }
  }

  unsigned Hour() const {
    if (!twelveHour_) return dt_.hours;
    if (dt_.hours == 0) return 12;
    return dt_.hours > 12 ? dt_.hours - 12u : dt_.hours;
  }

  // The first "zz" gives the sign and the hours, every later one the minutes.
  void Zone() {
    if (dt_.timezone == -1) return;
    const auto a = static_cast<unsigned>(std::abs(static_cast<int>(dt_.timezone)));
    if (!zoneHoursWritten_) {
      Put(dt_.timezone > 0 ? '-' : '+');
      Number(a / 60);
      zoneHoursWritten_ = true;
    } else {
      Number(a % 60);
    }
  }

  // Writes the code that starts at position i, or its character; gives the characters used.
  std::size_t Step(std::size_t i) {
    const char c = format_[i];
    const CodeKind kind = CodeKinds[static_cast<unsigned char>(c)];
    if (kind == Literal) {
      Put(c);
      return 1;
    }
    const char next = At(i + 1);
    switch (kind) {
      case IndicatorCode:
        if (next != 'M') break;
        Put(dt_.hours < 12 ? 'A' : 'P');
        Put('M');
        return 2;
      case HourCode:
        if (!IsHourLetter(next)) break;
        Number(Hour());
        return 2;
      case MinuteCode:
        if (next != 'M') break;
        Number(dt_.minutes);
        return 2;
      case SecondCode:
        if (!IsSecondLetter(next)) break;
        Number(dt_.seconds);
        return 2;
      case DayCode:
        if (next != 'd') break;
        if (At(i + 2) == 'd') {
          Name(DayNames[WeekdayOf(dt_)]);
          return 3;
        }
        Number(dt_.day);
        return 2;
      case MonthCode:
        if (next != 'm') break;
        if (At(i + 2) == 'm') {
          if (ValidMonth(dt_.month)) Name(MonthNames[dt_.month]);
          return 3;
        }
        Number(dt_.month);
        return 2;
      case YearCode:
        if (next != 'y') break;
        if (At(i + 2) == 'y' && At(i + 3) == 'y') {
          Number(dt_.year / 100u);
          Number(dt_.year % 100u);
          return 4;
        }
        Number(dt_.year % 100u);
        return 2;
      case ZoneCode:
        if (next != 'z') break;
        Zone();
        return 2;
      case Literal:
        break;
    }
    Put(c);
    return 1;
  }

  const DATETIME dt_;  // a copy: the output may hold the caller's record
  const char* const format_;
  const std::size_t length_;
  const bool twelveHour_;
  bool zoneHoursWritten_ = false;
  char* next_;
  char* const end_;
};

}  // namespace

void InitFormatting() {
  // The name tables start empty; the language module fills them.
  velmora::RunOnce(formattingReady, [] {});
}

void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  // An empty span may hold no array at all.
  std::size_t length = format.empty() ? 0 : ::strnlen(format.data(), format.size());

  // A caller may format a buffer into itself; the scan then reads the format as it stood
  // before the call, from a copy.
  char copy[OverlapCopyCapacity];
  const char* text = format.data();
  const bool overlaps =
      length != 0 && !out.empty() && text < out.data() + out.size() && out.data() < text + length;
  if (overlaps) {
    length = std::min(length, OverlapCopyCapacity);
    std::memcpy(copy, text, length);
    text = copy;
  }
  Scan(dt, text, length, out).Run();
}
