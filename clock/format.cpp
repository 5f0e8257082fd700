// The formatting engine: one left-to-right pass over a format text into a fixed buffer.
#include "clock/format.h"

#include <algorithm>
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

class Output {
 public:
  explicit Output(std::span<char> out) : out_(out) {}

  // Characters beyond the capacity are dropped.
  void Put(char c) {
    if (pos_ < out_.size()) out_[pos_++] = c;
  }

  // Two digits with a leading zero; a value of 100 or more keeps all its digits.
  void Number(unsigned value) {
    char digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (count == 1) digits[count++] = '0';
    while (count > 0) Put(digits[--count]);
  }

  void Name(const NameText& name) {
    for (char c : name) {
      if (c == '\0') break;
      Put(c);
    }
  }

  void Finish() {
    if (pos_ < out_.size()) out_[pos_] = '\0';
  }

 private:
  std::span<char> out_;
  std::size_t pos_ = 0;
};

class FormatText {
 public:
  FormatText(const char* text, std::size_t length) : text_(text), length_(length) {}
  // A position beyond the end holds no character and matches nothing.
  char At(std::size_t i) const { return i < length_ ? text_[i] : '\0'; }
  std::size_t Length() const { return length_; }

  bool Contains(const char* word) const {
    const std::size_t n = std::strlen(word);
    if (length_ < n) return false;
    for (std::size_t i = 0; i + n <= length_; ++i)
      if (std::memcmp(text_ + i, word, n) == 0) return true;
    return false;
  }

 private:
  const char* text_;
  std::size_t length_;
};

bool IsHourLetter(char c) { return c == 'H' || c == 'h'; }
bool IsSecondLetter(char c) { return c == 'S' || c == 's'; }

struct Scan {
  const DATETIME& dt;
  const FormatText& format;
  Output& out;
  bool twelveHour;
  bool zoneHoursWritten = false;

  unsigned Hour() const {
    if (!twelveHour) return dt.hours;
    if (dt.hours == 0) return 12;
    return dt.hours > 12 ? dt.hours - 12 : dt.hours;
  }

  void Zone() {
    if (dt.timezone == -1) return;
    const unsigned a = static_cast<unsigned>(std::abs(static_cast<int>(dt.timezone)));
    if (!zoneHoursWritten) {
      out.Put(dt.timezone > 0 ? '-' : '+');
      out.Number(a / 60);
      zoneHoursWritten = true;
    } else {
      out.Number(a % 60);
    }
  }

  // Writes the code at i, or the character itself; gives the number of characters consumed.
  std::size_t Step(std::size_t i) {
    const char c = format.At(i);
    const char c1 = format.At(i + 1);
    if ((c == 'A' || c == 'P') && c1 == 'M') {
      out.Put(dt.hours < 12 ? 'A' : 'P');
      out.Put('M');
      return 2;
    }
    if (IsHourLetter(c) && IsHourLetter(c1)) {
      out.Number(Hour());
      return 2;
    }
    if (c == 'M' && c1 == 'M') {
      out.Number(dt.minutes);
      return 2;
    }
    if (IsSecondLetter(c) && IsSecondLetter(c1)) {
      out.Number(dt.seconds);
      return 2;
    }
    const char c2 = format.At(i + 2);
    if (c == 'd' && c1 == 'd' && c2 == 'd') {
      out.Name(DayNames[WeekdayOf(dt)]);
      return 3;
    }
    if (c == 'd' && c1 == 'd') {
      out.Number(dt.day);
      return 2;
    }
    if (c == 'm' && c1 == 'm' && c2 == 'm') {
      if (ValidMonth(dt.month)) out.Name(MonthNames[dt.month]);
      return 3;
    }
    if (c == 'm' && c1 == 'm') {
      out.Number(dt.month);
      return 2;
    }
    if (c == 'y' && c1 == 'y' && c2 == 'y' && format.At(i + 3) == 'y') {
      out.Number(dt.year / 100);
      out.Number(dt.year % 100);
      return 4;
    }
    if (c == 'y' && c1 == 'y') {
      out.Number(dt.year % 100);
      return 2;
    }
    if (c == 'z' && c1 == 'z') {
      Zone();
      return 2;
    }
    out.Put(c);
    return 1;
  }
};

}  // namespace

void InitFormatting() {
  // The name tables start empty; the language module fills them.
  velmora::RunOnce(formattingReady, [] {});
}

void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  std::size_t length = 0;
  while (length < format.size() && format[length] != '\0') ++length;

  // A caller may format a buffer into itself; then read from a copy.
  char copy[OverlapCopyCapacity];
  const char* text = format.data();
  const bool overlaps = length != 0 && !out.empty() && format.data() < out.data() + out.size() &&
                        out.data() < format.data() + length;
  if (overlaps) {
    length = std::min(length, OverlapCopyCapacity);
    std::memcpy(copy, format.data(), length);
    text = copy;
  }

  const FormatText formatText(text, length);
  Output output(out);
  Scan scan{dt, formatText, output, formatText.Contains("AM") || formatText.Contains("PM")};
  for (std::size_t i = 0; i < length;) i += scan.Step(i);
  output.Finish();
}
