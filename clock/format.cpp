// The formatting engine: one left-to-right pass over the format straight into the
// caller's buffer, with one search for the hour style when an hour code needs it.
#include "clock/format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/init.h"

// Codes are chosen by conditional branches: on the machines measured, the indirect jump of
// a jump table cost more per code than the few tests.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

NameText DayNames[7];
NameText MonthNames[13];

namespace {

bool formattingReady = false;

// Days of a common year before the first of each month; entry 13 is the year's length.
constexpr int CumulativeDays[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// A format longer than this is only cut when it shares memory with the output.
constexpr std::size_t OverlapCopyCapacity = 256;

// The most format characters one step reads (yyyy), and a bound on what the steps write:
// at most 8 characters for every 3 of the format they consume (a whole name for "ddd";
// "yyyy" and "zz" write less). While the rest of the format is sure to fit the output and
// to lie LongestCode characters before the end of its array, the steps look at neither end.
constexpr std::size_t LongestCode = 4;
constexpr bool RestFits(std::size_t formatLeft, std::size_t room) {
  return 8 * formatLeft <= 3 * room;
}

// "00" to "99", two characters for each value.
constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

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

// The first letters of codes, each with its code; every other character is literal and
// costs one look-up.
enum CodeKind : unsigned char {
  Literal,
  IndicatorCode,
  HourCode,
  MinuteCode,
  SecondCode,
  DayCode,
  MonthCode,
  YearCode,
  ZoneCode,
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

// Characters beyond the capacity of the output are dropped. Each step comes in two forms:
// checked, which looks at both ends before every character, and unchecked, for the part
// of the format that RestFits. A character read ahead beyond the text is its NUL, which
// matches no code.
class Scan {
 public:
  Scan(const DATETIME& dt, std::span<const char> format, std::size_t length, std::span<char> out)
      : dt_(dt), format_(format.data()), formatEnd_(format.data() + length), next_(out.data()),
        end_(out.data() + out.size()) {
    if (RestFits(length, out.size()) && format.size() >= LongestCode)
      uncheckedEnd_ = format_ + std::min(length, format.size() - (LongestCode - 1));
  }

  void Run() {
    const char* p = format_;
    while (p < uncheckedEnd_) p += Step<false>(p);
    while (p < formatEnd_) p += Step<true>(p);
  }

  void Finish() {
    if (next_ != end_) *next_ = '\0';
  }

 private:
  // "AM" or "PM" anywhere in the format, as a code or inside literal text, selects the
  // 12-hour style for every hour code.
  bool TwelveHour() const {
    for (const char* m = format_; m != formatEnd_; ++m) {
      m = static_cast<const char*>(std::memchr(m, 'M', static_cast<std::size_t>(formatEnd_ - m)));
      if (m == nullptr) return false;
      if (m != format_ && (m[-1] == 'A' || m[-1] == 'P')) return true;
    }
    return false;
  }

  unsigned Hour() {
    if (hourStyle_ == HourStyle::Undecided)
      hourStyle_ = TwelveHour() ? HourStyle::Twelve : HourStyle::TwentyFour;
    if (hourStyle_ == HourStyle::TwentyFour) return dt_.hours;
    if (dt_.hours == 0) return 12;
    return dt_.hours > 12 ? dt_.hours - 12 : dt_.hours;
  }

  template <bool Checked>
  void Put(char c) {
    if (!Checked || next_ != end_) *next_++ = c;
  }

  // Two digits with a leading zero; a value of 100 or more keeps all its digits.
  template <bool Checked>
  void Number(unsigned value) {
    if (value >= 100) {
      Digits(value);
      return;
    }
    const char* pair = &DigitPairs[2 * value];
    if constexpr (Checked) {
      Put<true>(pair[0]);
      Put<true>(pair[1]);
    } else {
      std::memcpy(next_, pair, 2);
      next_ += 2;
    }
  }

  // Only zone hours of 100 and more and years from 10000 on come here.
  void Digits(unsigned value) {
    if (value >= 10) Digits(value / 10);
    Put<true>(static_cast<char>('0' + value % 10));
  }

  template <bool Checked>
  void Name(const NameText& name) {
    for (char c : name) {
      if (c == '\0') return;
      Put<Checked>(c);
    }
  }

  // A position beyond the end of the format holds no character and matches nothing.
  template <bool Checked>
  char At(const char* p, std::ptrdiff_t ahead) const {
    if constexpr (Checked) return formatEnd_ - p > ahead ? p[ahead] : '\0';
    return p[ahead];
  }

  // The first "zz" gives the sign and the hours, every later one the minutes.
  template <bool Checked>
  void Zone() {
    if (dt_.timezone == -1) return;
    const unsigned a = static_cast<unsigned>(std::abs(static_cast<int>(dt_.timezone)));
    if (!zoneHoursWritten_) {
      Put<Checked>(dt_.timezone > 0 ? '-' : '+');
      Number<Checked>(a / 60);
      zoneHoursWritten_ = true;
    } else {
      Number<Checked>(a % 60);
    }
  }

  // Writes the code that starts at p, or the character itself; gives the characters used.
  template <bool Checked>
  std::ptrdiff_t Step(const char* p) {
    const char c = *p;
    const CodeKind kind = CodeKinds[static_cast<unsigned char>(c)];
    if (kind == Literal) {
      Put<Checked>(c);
      return 1;
    }
    const char next = At<Checked>(p, 1);
    switch (kind) {
      case IndicatorCode:
        if (next != 'M') break;
        Put<Checked>(dt_.hours < 12 ? 'A' : 'P');
        Put<Checked>('M');
        return 2;
      case HourCode:
        if (!IsHourLetter(next)) break;
        Number<Checked>(Hour());
        return 2;
      case MinuteCode:
        if (next != 'M') break;
        Number<Checked>(dt_.minutes);
        return 2;
      case SecondCode:
        if (!IsSecondLetter(next)) break;
        Number<Checked>(dt_.seconds);
        return 2;
      case DayCode:
        if (next != 'd') break;
        if (At<Checked>(p, 2) == 'd') {
          Name<Checked>(DayNames[WeekdayOf(dt_)]);
          return 3;
        }
        Number<Checked>(dt_.day);
        return 2;
      case MonthCode:
        if (next != 'm') break;
        if (At<Checked>(p, 2) == 'm') {
          if (ValidMonth(dt_.month)) Name<Checked>(MonthNames[dt_.month]);
          return 3;
        }
        Number<Checked>(dt_.month);
        return 2;
      case YearCode:
        if (next != 'y') break;
        if (At<Checked>(p, 2) == 'y' && At<Checked>(p, 3) == 'y') {
          Number<Checked>(dt_.year / 100u);
          Number<Checked>(dt_.year % 100u);
          return 4;
        }
        Number<Checked>(dt_.year % 100u);
        return 2;
      case ZoneCode:
        if (next != 'z') break;
        Zone<Checked>();
        return 2;
      case Literal:
        break;
    }
    Put<Checked>(c);
    return 1;
  }

  enum class HourStyle { Undecided, TwentyFour, Twelve };

  const DATETIME dt_;  // a copy: writes through the output pointer cannot change it
  const char* format_;
  const char* formatEnd_;
  const char* uncheckedEnd_ = nullptr;
  char* next_;
  char* end_;
  HourStyle hourStyle_ = HourStyle::Undecided;
  bool zoneHoursWritten_ = false;
};

}  // namespace

void InitFormatting() {
  // The name tables start empty; the language module fills them.
  velmora::RunOnce(formattingReady, [] {});
}

void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  // An empty span may hold no array at all.
  std::size_t length = format.empty() ? 0 : ::strnlen(format.data(), format.size());

  // A caller may format a buffer into itself; then the scan reads from a copy.
  char copy[OverlapCopyCapacity];
  const char* text = format.data();
  const bool overlaps =
      length != 0 && !out.empty() && text < out.data() + out.size() && out.data() < text + length;
  if (overlaps) {
    if (length > OverlapCopyCapacity) length = OverlapCopyCapacity;
    std::memcpy(copy, text, length);
    format = std::span<const char>(copy, length);
  }

  Scan scan(dt, format, length, out);
  scan.Run();
  scan.Finish();
}
