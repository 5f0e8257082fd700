// The formatting engine: one search for the hour style, then one left-to-right pass over
// the format straight into the caller's buffer.
#include "clock/format.h"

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

// A format longer than this is only cut when it shares memory with the output.
constexpr std::size_t OverlapCopyCapacity = 256;

bool ValidMonth(int month) { return month >= 1 && month <= 12; }

// The weekday (0 = Sunday) under the every-fourth-year leap rule of the whole program.
int WeekdayOf(const DATETIME& dt) {
  const int q = dt.year / 4;
  const int r = dt.year % 4;
  int w = (5 * q + 6) % 7;
  if (r != 0) w = (w + r + 1) % 7;
  int d = dt.day - 1 + (ValidMonth(dt.month) ? CumulativeDays[dt.month] : 0);
  if (r == 0 && dt.month > 2) ++d;
  return ((w + d + 6) % 7 + 7) % 7;
}

// The most characters one step of the scan writes: a whole name. While at least this much
// room is left a step writes without looking at the end of the buffer.
constexpr std::ptrdiff_t LongestStep = NameCapacity;

// "00" to "99", two characters for each value.
constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

bool IsHourLetter(char c) { return c == 'H' || c == 'h'; }
bool IsSecondLetter(char c) { return c == 'S' || c == 's'; }

// One pass over the format straight into the caller's buffer; characters beyond its
// capacity are dropped. The writing helpers come in two forms: checked, which looks at
// the end of the buffer before every character, and unchecked, used only while at least
// LongestStep characters of room are left.
class Scan {
 public:
  Scan(const DATETIME& dt, const char* format, std::size_t length, std::span<char> out)
      : dt_(dt),
        format_(format),
        formatEnd_(format + length),
        next_(out.data()),
        end_(out.data() + out.size()) {}

  // "AM" or "PM" anywhere in the format, as a code or inside literal text, selects the
  // 12-hour style for every hour code.
  void DecideHourStyle() {
    for (const char* m = format_; m != formatEnd_; ++m) {
      m = static_cast<const char*>(std::memchr(m, 'M', static_cast<std::size_t>(formatEnd_ - m)));
      if (m == nullptr) return;
      if (m != format_ && (m[-1] == 'A' || m[-1] == 'P')) {
        twelveHour_ = true;
        return;
      }
    }
  }

  void Run() {
    for (const char* p = format_; p != formatEnd_;)
      p += end_ - next_ >= LongestStep ? Step<false>(p) : Step<true>(p);
  }

  void Finish() {
    if (next_ != end_) *next_ = '\0';
  }

 private:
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

  // A position beyond the end holds no character and matches nothing.
  char At(const char* p, std::ptrdiff_t ahead) const {
    return formatEnd_ - p > ahead ? p[ahead] : '\0';
  }

  unsigned Hour() const {
    if (!twelveHour_) return dt_.hours;
    if (dt_.hours == 0) return 12;
    return dt_.hours > 12 ? dt_.hours - 12 : dt_.hours;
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
    const char next = At(p, 1);
    switch (c) {
      case 'A':
      case 'P':
        if (next != 'M') break;
        Put<Checked>(dt_.hours < 12 ? 'A' : 'P');
        Put<Checked>('M');
        return 2;
      case 'H':
      case 'h':
        if (!IsHourLetter(next)) break;
        Number<Checked>(Hour());
        return 2;
      case 'M':
        if (next != 'M') break;
        Number<Checked>(dt_.minutes);
        return 2;
      case 'S':
      case 's':
        if (!IsSecondLetter(next)) break;
        Number<Checked>(dt_.seconds);
        return 2;
      case 'd':
        if (next != 'd') break;
        if (At(p, 2) == 'd') {
          Name<Checked>(DayNames[WeekdayOf(dt_)]);
          return 3;
        }
        Number<Checked>(dt_.day);
        return 2;
      case 'm':
        if (next != 'm') break;
        if (At(p, 2) == 'm') {
          if (ValidMonth(dt_.month)) Name<Checked>(MonthNames[dt_.month]);
          return 3;
        }
        Number<Checked>(dt_.month);
        return 2;
      case 'y':
        if (next != 'y') break;
        if (At(p, 2) == 'y' && At(p, 3) == 'y') {
          Number<Checked>(dt_.year / 100u);
          Number<Checked>(dt_.year % 100u);
          return 4;
        }
        Number<Checked>(dt_.year % 100u);
        return 2;
      case 'z':
        if (next != 'z') break;
        Zone<Checked>();
        return 2;
      default:
        break;
    }
    Put<Checked>(c);
    return 1;
  }

  const DATETIME& dt_;
  const char* format_;
  const char* formatEnd_;
  char* next_;
  char* end_;
  bool twelveHour_ = false;
  bool zoneHoursWritten_ = false;
};

}  // namespace

void InitFormatting() {
  // The name tables start empty; the language module fills them.
  velmora::RunOnce(formattingReady, [] {});
}

void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  const char* text = format.data();
  // An empty span may hold no array at all.
  std::size_t length = format.empty() ? 0 : ::strnlen(text, format.size());

  // A caller may format a buffer into itself; then the scan reads from a copy.
  char copy[OverlapCopyCapacity];
  const bool overlaps =
      length != 0 && !out.empty() && text < out.data() + out.size() && out.data() < text + length;
  if (overlaps) {
    if (length > OverlapCopyCapacity) length = OverlapCopyCapacity;
    std::memcpy(copy, text, length);
    text = copy;
  }

  Scan scan(dt, text, length, out);
  scan.DecideHourStyle();
  scan.Run();
  scan.Finish();
}
