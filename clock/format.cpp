// The formatting engine: one search for the hour style, then one left-to-right pass over
// the format straight into the caller's buffer.
#include "clock/format.h"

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

// Writes into the caller's buffer; characters beyond its capacity are dropped.
class Output {
 public:
  explicit Output(std::span<char> out) : next_(out.data()), end_(out.data() + out.size()) {}

  void Put(char c) {
    if (next_ != end_) *next_++ = c;
  }

  // Two digits with a leading zero; a value of 100 or more keeps all its digits.
  void Number(unsigned value) {
    if (value >= 100) {
      Digits(value);
      return;
    }
    Put(static_cast<char>('0' + value / 10));
    Put(static_cast<char>('0' + value % 10));
  }

  void Digits(unsigned value) {
    if (value >= 10) Digits(value / 10);
    Put(static_cast<char>('0' + value % 10));
  }

  void Name(const NameText& name) {
    for (char c : name) {
      if (c == '\0') return;
      Put(c);
    }
  }

  void Finish() {
    if (next_ != end_) *next_ = '\0';
  }

 private:
  char* next_;
  char* end_;
};

bool IsHourLetter(char c) { return c == 'H' || c == 'h'; }
bool IsSecondLetter(char c) { return c == 'S' || c == 's'; }

class Scan {
 public:
  Scan(const DATETIME& dt, const char* format, std::size_t length, Output& out)
      : dt_(dt), format_(format), length_(length), out_(out) {}

  // "AM" or "PM" anywhere in the format, as a code or inside literal text, selects the
  // 12-hour style for every hour code.
  void DecideHourStyle() {
    const char* end = format_ + length_;
    for (const char* m = format_; m != nullptr && m != end;) {
      m = static_cast<const char*>(std::memchr(m, 'M', static_cast<std::size_t>(end - m)));
      if (m == nullptr) return;
      if (m != format_ && (m[-1] == 'A' || m[-1] == 'P')) {
        twelveHour_ = true;
        return;
      }
      ++m;
    }
  }

  void Run() {
    for (std::size_t i = 0; i < length_;) i += Step(i);
  }

 private:
  // A position beyond the end holds no character and matches nothing.
  char At(std::size_t i) const { return i < length_ ? format_[i] : '\0'; }

  unsigned Hour() const {
    if (!twelveHour_) return dt_.hours;
    if (dt_.hours == 0) return 12;
    return dt_.hours > 12 ? dt_.hours - 12 : dt_.hours;
  }

  // The first "zz" gives the sign and the hours, every later one the minutes.
  void Zone() {
    if (dt_.timezone == -1) return;
    const unsigned a = static_cast<unsigned>(std::abs(static_cast<int>(dt_.timezone)));
    if (!zoneHoursWritten_) {
      out_.Put(dt_.timezone > 0 ? '-' : '+');
      out_.Number(a / 60);
      zoneHoursWritten_ = true;
    } else {
      out_.Number(a % 60);
    }
  }

  // Writes the code that starts at i, or the character itself; gives the characters used.
  std::size_t Step(std::size_t i) {
    const char c = format_[i];
    const char next = At(i + 1);
    switch (c) {
      case 'A':
      case 'P':
        if (next != 'M') break;
        out_.Put(dt_.hours < 12 ? 'A' : 'P');
        out_.Put('M');
        return 2;
      case 'H':
      case 'h':
        if (!IsHourLetter(next)) break;
        out_.Number(Hour());
        return 2;
      case 'M':
        if (next != 'M') break;
        out_.Number(dt_.minutes);
        return 2;
      case 'S':
      case 's':
        if (!IsSecondLetter(next)) break;
        out_.Number(dt_.seconds);
        return 2;
      case 'd':
        if (next != 'd') break;
        if (At(i + 2) == 'd') {
          out_.Name(DayNames[WeekdayOf(dt_)]);
          return 3;
        }
        out_.Number(dt_.day);
        return 2;
      case 'm':
        if (next != 'm') break;
        if (At(i + 2) == 'm') {
          if (ValidMonth(dt_.month)) out_.Name(MonthNames[dt_.month]);
          return 3;
        }
        out_.Number(dt_.month);
        return 2;
      case 'y':
        if (next != 'y') break;
        if (At(i + 2) == 'y' && At(i + 3) == 'y') {
          out_.Number(dt_.year / 100);
          out_.Number(dt_.year % 100);
          return 4;
        }
        out_.Number(dt_.year % 100);
        return 2;
      case 'z':
        if (next != 'z') break;
        Zone();
        return 2;
      default:
        break;
    }
    out_.Put(c);
    return 1;
  }

  const DATETIME& dt_;
  const char* format_;
  std::size_t length_;
  Output& out_;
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

  Output output(out);
  Scan scan(dt, text, length, output);
  scan.DecideHourStyle();
  scan.Run();
  output.Finish();
}
