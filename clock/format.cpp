// The formatting engine: the last few formats kept compiled, so that a repeated format is
// only executed, each with the last text it made, so that a repeated reading is only
// copied; and the one pass over the format text for formats too long to keep.
#include "clock/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clock/format_scan.h"
#include "support/init.h"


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

// The scan chooses codes by conditional branches: on the machines measured, the indirect
// jump of a jump table cost more per code than the few tests.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-jump-tables")
#endif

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

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

// The cached path. A format is read once into literal runs and fields; while it stays in
// the cache a call only writes what those say. Names and the reading are taken at the call,
// so a change of language shows at once. The cache is thread_local: each thread keeps its
// own entries, so two threads never see each other's half-made entry and need no lock.

// Formats up to this length are kept: the Clock page's formats have at most 64 characters.
constexpr std::size_t CachedFormatCapacity = 64;
// The date line, the time line and the time-zone rules' dates, with one to spare.
constexpr std::size_t CachedFormats = 4;

enum class Field : unsigned char {
  None,
  Indicator,
  Hour24,
  Hour12,
  Minutes,
  Seconds,
  DayName,
  Day,
  MonthName,
  Month,
  Year,
  ShortYear,
  ZoneHours,
  ZoneMinutes,
};

// The most characters a field writes: three digits for any byte value, a whole name, the
// century up to 655 before two digits, a sign before zone hours of up to 546.
constexpr unsigned LongestOf(Field field) {
  switch (field) {
    case Field::None: return 0;
    case Field::Indicator: return 2;
    case Field::DayName:
    case Field::MonthName: return NameCapacity;
    case Field::Year: return 5;
    case Field::ShortYear:
    case Field::ZoneMinutes: return 2;
    case Field::ZoneHours: return 4;
    default: return 3;
  }
}

// The fewest characters a field writes: no name, no zone.
constexpr unsigned ShortestOf(Field field) {
  switch (field) {
    case Field::None:
    case Field::DayName:
    case Field::MonthName:
    case Field::ZoneHours:
    case Field::ZoneMinutes: return 0;
    case Field::Year: return 4;
    default: return 2;
  }
}

// A run of the format's literal text, then one field. Where at least 8 more characters are
// sure to follow, the literal or the name is copied as one whole word: what it writes past
// its own end is written over before the call ends.
struct Operation {
  unsigned char literalStart;
  unsigned char literalLength;
  Field field;
  bool wordLiteral;
  bool wordName;
};

// Every code takes at least two characters; a literal run may follow the last one.
constexpr std::size_t MaxOperations = CachedFormatCapacity / 2 + 1;

// The texts kept whole: the Clock page's lines and the zone-change dates are all shorter.
constexpr std::size_t KeptTextCapacity = 64;

// The first eight bytes of a reading, hours to year, compared as one word.
static_assert(offsetof(DATETIME, hours) == 0 && offsetof(DATETIME, year) == 6 &&
                  offsetof(DATETIME, timezone) == 8,
              "the reading's fields are laid out as the kept text assumes");
constexpr std::uint64_t ByteOf(std::size_t offset) { return std::uint64_t{0xff} << (8 * offset); }
constexpr std::uint64_t HoursByte = ByteOf(offsetof(DATETIME, hours));
constexpr std::uint64_t DayByte = ByteOf(offsetof(DATETIME, day));
constexpr std::uint64_t MonthByte = ByteOf(offsetof(DATETIME, month));
constexpr std::uint64_t YearBytes = ByteOf(offsetof(DATETIME, year)) | ByteOf(offsetof(DATETIME, year) + 1);

// An eight-character name that is never written, for a format that shows no such name.
constexpr NameText NoName = {};

// The last text made from a compiled format, and all it was made from: the bytes of the
// reading the format shows, the zone when it shows one, and the names it used. A call with
// the same again only copies the text. The clock writes its lines four times a second;
// the time line stays the same for four calls, the date line for a day.
struct KeptText {
  bool valid;
  unsigned char length;  // before the NUL
  std::int16_t zone;
  std::uint64_t reading;  // the shown bytes only
  const char* dayName;    // the name used, or NoName
  const char* monthName;
  std::uint64_t dayNameWord;  // what those held
  std::uint64_t monthNameWord;
  char text[KeptTextCapacity];  // with its NUL
};

// An entry of all zeros is the empty format, compiled: the cache needs no set-up.
struct CompiledFormat {
  unsigned char length;  // of the format text, which ends at its first NUL or its array
  unsigned char operationCount;
  unsigned char longest;  // the most characters the text can have for any reading and names
  bool showsZone;
  bool showsDayName;
  bool showsMonthName;
  std::uint64_t shownBytes;  // of the reading's first word
  char text[CachedFormatCapacity + 8];  // a word copy may read past the last literal
  Operation operations[MaxOperations];
  KeptText kept;
};
static_assert(CachedFormatCapacity * 8 / 3 <= 255, "longest must fit its byte");

struct FormatCache {
  CompiledFormat entries[CachedFormats];
  unsigned char next;  // the entry a new format replaces, in turn
};

thread_local FormatCache formatCache;

template <std::size_t N>
void CopyWord(char* to, const char* from) {
  std::memcpy(to, from, N);
}

// Exactly n characters, n at most 8, as two word copies that overlap in the middle.
char* CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 4) {
    if (n == 8) {
      CopyWord<8>(to, from);
    } else {
      CopyWord<4>(to, from);
      CopyWord<4>(to + n - 4, from + n - 4);
    }
  } else if (n >= 2) {
    CopyWord<2>(to, from);
    CopyWord<2>(to + n - 2, from + n - 2);
  } else if (n == 1) {
    *to = *from;
  }
  return to + n;
}

char* CopyLiteral(char* to, const char* from, std::size_t n) {
  if (n <= 8) return CopyShort(to, from, n);
  if (n <= 16) {
    CopyWord<8>(to, from);
    CopyWord<8>(to + n - 8, from + n - 8);
  } else {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// The characters of a name before its NUL, all 8 when it has none.
std::size_t NameLength(const NameText& name) {
  if constexpr (std::endian::native == std::endian::little && NameCapacity == 8) {
    std::uint64_t word;
    std::memcpy(&word, name, 8);
    // The lowest marked byte is the first NUL; a borrow can only mark bytes above it.
    const std::uint64_t nul = (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
    return nul == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(nul)) / 8;
  } else {
    return ::strnlen(name, NameCapacity);
  }
}

// As one whole word where the operation may write past the name's end.
char* PutName(char* to, const NameText& name, bool word) {
  if (!word) return CopyShort(to, name, NameLength(name));
  CopyWord<NameCapacity>(to, name);
  return to + NameLength(name);
}

// Two digits with a leading zero; every value that reaches here is below 1000.
char* PutNumber(char* to, unsigned value) {
  if (value < 100) [[likely]] {
    CopyWord<2>(to, &DigitPairs[2 * value]);
    return to + 2;
  }
  to[0] = static_cast<char>('0' + value / 100);
  CopyWord<2>(to + 1, &DigitPairs[2 * (value % 100)]);
  return to + 3;
}

unsigned TwelveHourOf(unsigned hours) {
  if (hours == 0) return 12;
  return hours > 12 ? hours - 12 : hours;
}

// Reads the format as the scan does and records its steps; the caller gives a length of at
// most CachedFormatCapacity.
void Compile(const char* format, std::size_t length, CompiledFormat& compiled) {
  bool twelveHour = false;
  for (std::size_t i = 1; i < length; ++i)
    if (format[i] == 'M' && (format[i - 1] == 'A' || format[i - 1] == 'P')) twelveHour = true;

  const auto at = [&](std::size_t i) { return i < length ? format[i] : '\0'; };
  std::size_t count = 0;
  unsigned longest = 0;
  bool zoneHoursSeen = false;
  std::size_t literalStart = 0;
  const auto add = [&](std::size_t end, Field field) {
    compiled.operations[count++] = {static_cast<unsigned char>(literalStart),
                                    static_cast<unsigned char>(end - literalStart), field, false,
                                    false};
    longest += static_cast<unsigned>(end - literalStart) + LongestOf(field);
  };
  std::size_t i = 0;
  while (i < length) {
    const char next = at(i + 1);
    Field field = Field::None;
    std::size_t used = 2;
    switch (CodeKinds[static_cast<unsigned char>(format[i])]) {
      case IndicatorCode:
        if (next == 'M') field = Field::Indicator;
        break;
      case HourCode:
        if (IsHourLetter(next)) field = twelveHour ? Field::Hour12 : Field::Hour24;
        break;
      case MinuteCode:
        if (next == 'M') field = Field::Minutes;
        break;
      case SecondCode:
        if (IsSecondLetter(next)) field = Field::Seconds;
        break;
      case DayCode:
        if (next != 'd') break;
        field = at(i + 2) == 'd' ? Field::DayName : Field::Day;
        used = field == Field::DayName ? 3 : 2;
        break;
      case MonthCode:
        if (next != 'm') break;
        field = at(i + 2) == 'm' ? Field::MonthName : Field::Month;
        used = field == Field::MonthName ? 3 : 2;
        break;
      case YearCode:
        if (next != 'y') break;
        field = at(i + 2) == 'y' && at(i + 3) == 'y' ? Field::Year : Field::ShortYear;
        used = field == Field::Year ? 4 : 2;
        break;
      case ZoneCode:
        if (next != 'z') break;
        field = zoneHoursSeen ? Field::ZoneMinutes : Field::ZoneHours;
        zoneHoursSeen = true;
        break;
      case Literal:
        break;
    }
    if (field == Field::None) {
      ++i;
      continue;
    }
    add(i, field);
    i += used;
    literalStart = i;
  }
  if (literalStart < length) add(length, Field::None);

  unsigned following = 1;  // the NUL
  for (std::size_t k = count; k-- > 0;) {
    Operation& op = compiled.operations[k];
    op.wordName = following >= 8;
    following += ShortestOf(op.field);
    op.wordLiteral = op.literalLength <= 8 && op.literalLength + following >= 8;
    following += op.literalLength;
  }

  std::uint64_t shown = 0;
  bool showsZone = false;
  compiled.showsDayName = false;
  compiled.showsMonthName = false;
  for (std::size_t k = 0; k < count; ++k) {
    compiled.showsDayName |= compiled.operations[k].field == Field::DayName;
    compiled.showsMonthName |= compiled.operations[k].field == Field::MonthName;
    switch (compiled.operations[k].field) {
      case Field::None: break;
      case Field::Indicator:
      case Field::Hour24:
      case Field::Hour12: shown |= HoursByte; break;
      case Field::Minutes: shown |= ByteOf(offsetof(DATETIME, minutes)); break;
      case Field::Seconds: shown |= ByteOf(offsetof(DATETIME, seconds)); break;
      case Field::DayName: shown |= DayByte | MonthByte | YearBytes; break;  // the weekday's
      case Field::Day: shown |= DayByte; break;
      case Field::MonthName:
      case Field::Month: shown |= MonthByte; break;
      case Field::Year:
      case Field::ShortYear: shown |= YearBytes; break;
      case Field::ZoneHours:
      case Field::ZoneMinutes: showsZone = true; break;
    }
  }

  compiled.shownBytes = shown;
  compiled.showsZone = showsZone;
  compiled.kept.valid = false;
  compiled.length = static_cast<unsigned char>(length);
  compiled.operationCount = static_cast<unsigned char>(count);
  compiled.longest = static_cast<unsigned char>(longest);
  if (length != 0) std::memcpy(compiled.text, format, length);
}

// Writes the text without looking at any capacity; gives the end of what it wrote.
char* Execute(const CompiledFormat& compiled, const DATETIME& dt, char* to) {
  const Operation* op = compiled.operations;
  const Operation* const end = op + compiled.operationCount;
  for (; op != end; ++op) {
    if (op->wordLiteral) {
      CopyWord<8>(to, compiled.text + op->literalStart);
      to += op->literalLength;
    } else {
      to = CopyLiteral(to, compiled.text + op->literalStart, op->literalLength);
    }
    switch (op->field) {
      case Field::None:
        break;
      case Field::Indicator:
        *to++ = dt.hours < 12 ? 'A' : 'P';
        *to++ = 'M';
        break;
      case Field::Hour24:
        to = PutNumber(to, dt.hours);
        break;
      case Field::Hour12:
        to = PutNumber(to, TwelveHourOf(dt.hours));
        break;
      case Field::Minutes:
        to = PutNumber(to, dt.minutes);
        break;
      case Field::Seconds:
        to = PutNumber(to, dt.seconds);
        break;
      case Field::DayName:
        to = PutName(to, DayNames[WeekdayOf(dt)], op->wordName);
        break;
      case Field::Day:
        to = PutNumber(to, dt.day);
        break;
      case Field::MonthName:
        if (ValidMonth(dt.month)) to = PutName(to, MonthNames[dt.month], op->wordName);
        break;
      case Field::Month:
        to = PutNumber(to, dt.month);
        break;
      case Field::Year:
        to = PutNumber(PutNumber(to, dt.year / 100u), dt.year % 100u);
        break;
      case Field::ShortYear:
        to = PutNumber(to, dt.year % 100u);
        break;
      case Field::ZoneHours:
        if (dt.timezone == -1) break;
        *to++ = dt.timezone > 0 ? '-' : '+';
        to = PutNumber(to, static_cast<unsigned>(std::abs(dt.timezone)) / 60);
        break;
      case Field::ZoneMinutes:
        if (dt.timezone == -1) break;
        to = PutNumber(to, static_cast<unsigned>(std::abs(dt.timezone)) % 60);
        break;
    }
  }
  return to;
}

// Whether the format is the entry's text: the same characters, then its end.
bool Matches(const CompiledFormat& compiled, std::span<const char> format) {
  const std::size_t n = compiled.length;
  if (format.size() < n || (format.size() > n && format[n] != '\0')) return false;
  const char* a = format.data();
  const char* b = compiled.text;
  if (n >= 8) {
    // Words from the front and, overlapping them, from the back.
    const auto differ = [&](std::size_t at) {
      std::uint64_t x, y;
      std::memcpy(&x, a + at, 8);
      std::memcpy(&y, b + at, 8);
      return x ^ y;
    };
    std::uint64_t any = differ(0) | differ(n - 8);
    if (n > 16) any |= differ(8) | differ(n - 16);
    for (std::size_t at = 16; at + 16 < n; at += 8) any |= differ(at);
    return any == 0;
  }
  if (n >= 4) {
    std::uint32_t x1, y1, x2, y2;
    std::memcpy(&x1, a, 4);
    std::memcpy(&y1, b, 4);
    std::memcpy(&x2, a + n - 4, 4);
    std::memcpy(&y2, b + n - 4, 4);
    return ((x1 ^ y1) | (x2 ^ y2)) == 0;
  }
  if (n >= 2) return a[0] == b[0] && a[1] == b[1] && a[n - 1] == b[n - 1];
  return n == 0 || a[0] == b[0];
}

std::uint64_t WordOf(const char* name) {
  std::uint64_t word;
  std::memcpy(&word, name, sizeof word);
  return word;
}

std::uint64_t FirstWordOf(const DATETIME& dt) {
  std::uint64_t word;
  std::memcpy(&word, &dt, sizeof word);
  return word;
}

// Whether the kept text is what the format gives for this reading with today's names.
bool KeptFits(const CompiledFormat& compiled, const DATETIME& dt) {
  const KeptText& kept = compiled.kept;
  return kept.valid && ((FirstWordOf(dt) ^ kept.reading) & compiled.shownBytes) == 0 &&
         (!compiled.showsZone || dt.timezone == kept.zone) &&
         WordOf(kept.dayName) == kept.dayNameWord && WordOf(kept.monthName) == kept.monthNameWord;
}

// Exactly n characters, n at most 64, as two copies that overlap in the middle.
void CopyText(char* to, const char* from, std::size_t n) {
  if (n < 16) {
    CopyLiteral(to, from, n);
  } else if (n < 32) {
    CopyWord<16>(to, from);
    CopyWord<16>(to + n - 16, from + n - 16);
  } else {
    CopyWord<32>(to, from);
    CopyWord<32>(to + n - 32, from + n - 32);
  }
}

void Keep(CompiledFormat& compiled, const DATETIME& dt, const char* text, std::size_t length) {
  KeptText& kept = compiled.kept;
  kept.valid = length < KeptTextCapacity;
  if (!kept.valid) return;
  kept.length = static_cast<unsigned char>(length);
  kept.zone = dt.timezone;
  kept.reading = FirstWordOf(dt) & compiled.shownBytes;
  kept.dayName = compiled.showsDayName ? DayNames[WeekdayOf(dt)] : NoName;
  kept.monthName = compiled.showsMonthName && ValidMonth(dt.month) ? MonthNames[dt.month] : NoName;
  kept.dayNameWord = WordOf(kept.dayName);
  kept.monthNameWord = WordOf(kept.monthName);
  if (length != 0) CopyText(kept.text, text, length);
  kept.text[length] = '\0';
}

// The entry holding the format, if any.
CompiledFormat* FoundFormat(std::span<const char> format) {
  for (CompiledFormat& entry : formatCache.entries)
    if (Matches(entry, format)) return &entry;
  return nullptr;
}

// A new entry for a format not found; none for a format too long to keep.
CompiledFormat* CompiledAnew(std::span<const char> format) {
  const std::size_t length =
      format.empty() ? 0
                     : ::strnlen(format.data(), std::min(format.size(), CachedFormatCapacity + 1));
  if (length > CachedFormatCapacity) return nullptr;
  FormatCache& cache = formatCache;
  CompiledFormat& entry = cache.entries[cache.next];
  cache.next = static_cast<unsigned char>((cache.next + 1) % CachedFormats);
  Compile(format.data(), length, entry);
  return &entry;
}

bool Shares(std::span<const char> a, const void* b, std::size_t bSize) {
  const auto aStart = reinterpret_cast<std::uintptr_t>(a.data());
  const auto bStart = reinterpret_cast<std::uintptr_t>(b);
  return !a.empty() && aStart < bStart + bSize && bStart < aStart + a.size();
}

// An output laid over a name table changes the names while they are written; only the scan
// reads them in the order that gives.
bool NamesShare(std::span<char> out) {
  return Shares(out, DayNames, sizeof DayNames) || Shares(out, MonthNames, sizeof MonthNames);
}

}  // namespace

void InitFormatting() {
  // The name tables start empty; the language module fills them.
  velmora::RunOnce(formattingReady, [] {});
}

void FormatDateTimeByScan(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  // An empty span may hold no array at all.
  std::size_t length = format.empty() ? 0 : ::strnlen(format.data(), format.size());

  // A caller may format a buffer into itself; then the scan reads from a copy. The NUL
  // that ends the text counts as read: a look-ahead may reach it, and an output that starts
  // there would otherwise turn it into a letter of a code.
  char copy[OverlapCopyCapacity];
  const char* text = format.data();
  const std::size_t read = std::min(length + 1, format.size());
  const bool overlaps =
      length != 0 && !out.empty() && text < out.data() + out.size() && out.data() < text + read;
  if (overlaps) {
    if (length > OverlapCopyCapacity) length = OverlapCopyCapacity;
    std::memcpy(copy, text, length);
    format = std::span<const char>(copy, length);
  }

  Scan scan(dt, format, length, out);
  scan.Run();
  scan.Finish();
}

namespace {

// The text might not fit: it is made whole first and then cut to the capacity. Kept apart
// so that its buffer does not weigh on the common call.
[[gnu::noinline]] void ExecuteCut(CompiledFormat& compiled, const DATETIME& dt,
                                  std::span<char> out) {
  char whole[3 * CachedFormatCapacity + 1];
  const std::size_t length = static_cast<std::size_t>(Execute(compiled, dt, whole) - whole);
  Keep(compiled, dt, whole, length);
  std::memcpy(out.data(), whole, std::min(length, out.size()));
  if (length < out.size()) out[length] = '\0';
}

// Every call that cannot copy a kept text: a new format, a new reading, new names.
[[gnu::noinline]] void FormatAfresh(const DATETIME& dt, std::span<const char> format,
                                    std::span<char> out, CompiledFormat* compiled) {
  if (NamesShare(out)) {
    FormatDateTimeByScan(dt, format, out);
    return;
  }
  const DATETIME reading = dt;  // the output may hold the caller's record
  if (compiled == nullptr) compiled = CompiledAnew(format);
  if (compiled == nullptr) {
    FormatDateTimeByScan(reading, format, out);
  } else if (out.size() > compiled->longest) {
    char* const end = Execute(*compiled, reading, out.data());
    *end = '\0';
    Keep(*compiled, reading, out.data(), static_cast<std::size_t>(end - out.data()));
  } else {
    ExecuteCut(*compiled, reading, out);
  }
}

}  // namespace

void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out) {
  CompiledFormat* const compiled = FoundFormat(format);
  // A kept text is copied only where it fits and lies apart from the names, which the
  // scan would see change while it wrote them.
  if (compiled != nullptr && out.size() > compiled->kept.length && KeptFits(*compiled, dt) &&
      !NamesShare(out)) [[likely]] {
    CopyText(out.data(), compiled->kept.text, compiled->kept.length + 1u);
    return;
  }
  FormatAfresh(dt, format, out, compiled);
}
