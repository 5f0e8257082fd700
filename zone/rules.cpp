// The TZ parser, the evaluation of its summer-time rules and the texts made from them.
#include "zone/rules.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "clock/format.h"
#include "platform/dos/dos.h"
#include "support/init.h"

namespace {

bool zoneRulesReady = false;

constexpr std::int64_t ClockZoneMin = INT16_MIN;
constexpr std::int64_t ClockZoneMax = INT16_MAX;
constexpr LONG SecondsPerDay = 86400;
constexpr ULONG LastMinuteOfDay = 1439;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNumberStart(char c) { return c == '+' || c == '-' || IsDigit(c); }
bool IsOffsetStart(char c) { return c == ',' || IsNumberStart(c); }
bool FitsClockZone(std::int64_t minutes) {
  return minutes >= ClockZoneMin && minutes <= ClockZoneMax;
}

// A read position in a text that ends at its first NUL or at the end of its array.
class Cursor {
 public:
  explicit Cursor(std::span<const char> text) : text_(text) {}
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return Peek() == '\0'; }
  void Skip() { ++pos_; }
  std::size_t Position() const { return pos_; }
  bool SkipIf(char c) {
    if (AtEnd() || Peek() != c) return false;
    Skip();
    return true;
  }

 private:
  std::span<const char> text_;
  std::size_t pos_ = 0;
};

// sign = [ "+" | "-" ]; true for "-"
bool ReadSign(Cursor& in) {
  if (in.SkipIf('-')) return true;
  in.SkipIf('+');
  return false;
}

// number = sign { digit }
// No digits read as 0. False when the value does not fit a signed 32-bit integer.
bool ReadNumber(Cursor& in, LONG& value) {
  const bool negative = ReadSign(in);
  const std::int64_t limit = negative ? -std::int64_t{INT32_MIN} : INT32_MAX;
  std::int64_t magnitude = 0;
  bool fits = true;
  while (IsDigit(in.Peek())) {
    magnitude = magnitude * 10 + (in.Peek() - '0');
    if (magnitude > limit) {
      fits = false;
      magnitude = limit;  // keep reading the digits without overflowing
    }
    in.Skip();
  }
  value = static_cast<LONG>(negative ? -magnitude : magnitude);
  return fits;
}

// name = { any character except an offset start }
bool SkipZoneName(Cursor& in) {
  while (!in.AtEnd() && !IsOffsetStart(in.Peek())) in.Skip();
  return !in.AtEnd();
}

// offset = sign digit number [ ":" number [ ":" { digit } ] ]
// The sign applies to hours and minutes together: "-5:30" is -330 minutes.
bool ReadOffset(Cursor& in, LONG& minutes) {
  const bool negative = ReadSign(in);
  if (!IsDigit(in.Peek())) return false;
  LONG hours = 0;
  if (!ReadNumber(in, hours)) return false;
  // Counted in 64 bits, so an hour count whose minutes overflow 32 bits is simply out of
  // the zone field's range below.
  std::int64_t total = std::int64_t{hours} * 60;
  if (in.SkipIf(':')) {
    LONG extra = 0;
    if (!ReadNumber(in, extra)) return false;
    total += extra;
    if (in.SkipIf(':'))
      while (IsDigit(in.Peek())) in.Skip();
  }
  if (negative) total = -total;
  if (!FitsClockZone(total)) return false;
  minutes = static_cast<LONG>(total);
  return true;
}

// summerName = { any character except "," }, then the comma itself
void SkipSummerName(Cursor& in) {
  while (!in.AtEnd() && in.Peek() != ',') in.Skip();
  in.SkipIf(',');
}

// field = numberStart number [ "," ]
bool ReadField(Cursor& in, LONG& value) {
  if (!IsNumberStart(in.Peek())) return false;
  if (!ReadNumber(in, value)) return false;
  in.SkipIf(',');
  return true;
}

bool InRange(LONG value, LONG low, LONG high) { return value >= low && value <= high; }

bool ValidChange(const ChangeRule& change) {
  if (!InRange(change.month, 1, 12)) return false;
  if (!InRange(change.week, -4, 4)) return false;
  if (change.week != 0 ? !InRange(change.day, 0, 6) : !InRange(change.day, 1, 31)) return false;
  return InRange(change.time, 0, SecondsPerDay - 1);
}

// change = field field field field
bool ReadChange(Cursor& in, ChangeRule& change) {
  return ReadField(in, change.month) && ReadField(in, change.week) && ReadField(in, change.day) &&
         ReadField(in, change.time);
}

// shift = digit number, in seconds; stored as the nearest whole minute
bool ReadShift(Cursor& in, LONG& minutes) {
  if (!IsDigit(in.Peek())) return false;
  LONG seconds = 0;
  if (!ReadNumber(in, seconds) || !InRange(seconds, 0, SecondsPerDay - 1)) return false;
  minutes = (seconds + 30) / 60;
  return true;
}

// ruleList = change change shift { any character }
bool ReadRuleList(Cursor& in, ZoneRule& rule) {
  if (!ReadChange(in, rule.start) || !ReadChange(in, rule.end)) return false;
  if (!ValidChange(rule.start) || !ValidChange(rule.end)) return false;
  if (!ReadShift(in, rule.shift)) return false;
  return FitsClockZone(std::int64_t{rule.baseOffset} - rule.shift);
}

// tz = name offset summerName [ "," ruleList ]
bool ReadZone(Cursor& in, ZoneRule& rule) {
  if (!SkipZoneName(in)) return false;
  if (!ReadOffset(in, rule.baseOffset)) return false;
  SkipSummerName(in);
  if (in.AtEnd()) {
    Cursor defaults(DefaultRuleList);
    return ReadRuleList(defaults, rule);
  }
  return ReadRuleList(in, rule);
}

// The first day of the month as a day of the year.
ULONG FirstDayOfMonth(ULONG year, LONG month) {
  return CumulativeDays[month] + (IsLeapYear(year) && month > 2 ? 1 : 0);
}

ULONG LastDayOfMonth(ULONG year, LONG month) {
  return CumulativeDays[month + 1] - 1 + (IsLeapYear(year) && month >= 2 ? 1 : 0);
}

// The characters of a text from `from` to the cursor.
std::string Between(std::span<const char> text, std::size_t from, std::size_t to) {
  std::string taken;
  for (std::size_t i = from; i < to && i < text.size() && text[i] != '\0'; ++i) taken += text[i];
  return taken;
}

}  // namespace

ZoneNames ReadZoneNames(std::span<const char> text) {
  ZoneNames names;
  Cursor in(text);
  if (!SkipZoneName(in)) return names;
  names.standard = Between(text, 0, in.Position());
  LONG offset = 0;
  if (!ReadOffset(in, offset)) return names;
  const std::size_t summerFrom = in.Position();
  SkipSummerName(in);
  std::size_t summerTo = in.Position();
  if (summerTo > summerFrom && text[summerTo - 1] == ',') --summerTo;
  names.summer = Between(text, summerFrom, summerTo);
  return names;
}

void InitZoneRules() {
  velmora::RunOnce(zoneRulesReady, [] {
    InitCalendar();
    InitFormatting();
  });
}

bool ParseZone(std::span<const char> text, std::unique_ptr<ZoneRule>& rule) {
  rule = std::make_unique<ZoneRule>();
  Cursor in(text);
  ZoneRule parsed;
  if (ReadZone(in, parsed)) {
    *rule = parsed;
    rule->valid = true;
  }
  return rule->valid;
}

TimePoint RuleDate(ULONG year, const ChangeRule& rule) {
  TimePoint p;
  p.year = year;
  // Only parsed rules come here; anything else would step outside the month tables.
  if (!ValidChange(rule)) return p;
  if (rule.week > 0) {
    p.dayOfYear = FirstDayOfMonth(year, rule.month);
    FillWeekday(p);
    while (p.weekday != rule.day) {
      ++p.dayOfYear;
      p.weekday = static_cast<UCHAR>((p.weekday + 1) % 7);
    }
    p.dayOfYear += (rule.week - 1) * 7;
  } else if (rule.week < 0) {
    p.dayOfYear = LastDayOfMonth(year, rule.month);
    FillWeekday(p);
    while (p.weekday != rule.day) {
      --p.dayOfYear;
      p.weekday = static_cast<UCHAR>((p.weekday + 6) % 7);
    }
    p.dayOfYear -= (-rule.week - 1) * 7;
  } else {
    // A day beyond the month's length runs into the next month.
    p.dayOfYear = FirstDayOfMonth(year, rule.month) + (rule.day - 1);
    FillWeekday(p);
  }
  const ULONG minute = (static_cast<ULONG>(rule.time) + 30) / 60;
  p.minuteOfDay = minute > LastMinuteOfDay ? LastMinuteOfDay : minute;
  return p;
}

ZoneEvaluation EvaluateZone(const ZoneRule& rule, std::unique_ptr<SummerInfo>& summer) {
  summer = std::make_unique<SummerInfo>();
  ZoneEvaluation result;
  const TimePoint now = CurrentTimePoint();
  summer->nextStart = RuleDate(now.year, rule.start);
  summer->nextEnd = RuleDate(now.year, rule.end);
  summer->noSummerTime = SameTimePoint(summer->nextStart, summer->nextEnd);
  if (summer->noSummerTime) {
    summer->summerNow = false;
    result.offset = rule.baseOffset;
  } else {
    const bool startHasCome = !IsLater(summer->nextStart, now);
    const bool endIsAhead = IsLater(summer->nextEnd, now);
    // Summer time across the turn of the year, as in the southern hemisphere.
    if (IsLater(summer->nextStart, summer->nextEnd))
      summer->summerNow = startHasCome || endIsAhead;
    else
      summer->summerNow = startHasCome && endIsAhead;
    result.offset = summer->summerNow ? rule.baseOffset - rule.shift : rule.baseOffset;
    SetClockZone(result.offset);
    if (startHasCome) summer->nextStart = RuleDate(now.year + 1, rule.start);
    if (!endIsAhead) summer->nextEnd = RuleDate(now.year + 1, rule.end);
  }
  result.nextStart = DateTimeFromTimePoint(summer->nextStart);
  result.nextEnd = DateTimeFromTimePoint(summer->nextEnd);
  return result;
}

void DescribeZone(const ZoneRule* rule, std::unique_ptr<SummerInfo>& summer,
                  std::span<char> offsetText, std::span<char> startText, std::span<char> endText) {
  if (rule == nullptr || !rule->valid) {
    if (!summer) summer = std::make_unique<SummerInfo>();
    summer->noSummerTime = true;
    const std::span<const char> invalid(InvalidOffsetText);
    for (std::size_t i = 0; i < offsetText.size(); ++i) {
      offsetText[i] = i < invalid.size() ? invalid[i] : '\0';
      if (offsetText[i] == '\0') break;
    }
    return;
  }
  const ZoneEvaluation evaluation = EvaluateZone(*rule, summer);
  FormatZoneOffset(evaluation.offset, offsetText);
  if (summer->noSummerTime) return;
  FormatDateTime(evaluation.nextStart, ChangeDateFormat, startText);
  FormatDateTime(evaluation.nextEnd, ChangeDateFormat, endText);
}

void FormatZoneOffset(LONG offset, std::span<char> text) {
  const std::int64_t magnitude = std::llabs(std::int64_t{offset});
  char digits[16];
  int count = 0;
  digits[count++] = static_cast<char>('0' + magnitude % 60 % 10);
  digits[count++] = static_cast<char>('0' + magnitude % 60 / 10);
  std::int64_t hours = magnitude / 60;
  do {
    digits[count++] = static_cast<char>('0' + hours % 10);
    hours /= 10;
  } while (hours != 0);
  if (count == 3) digits[count++] = '0';
  digits[count++] = offset < 0 ? '+' : '-';
  std::size_t pos = 0;
  while (count > 0 && pos < text.size()) text[pos++] = digits[--count];
  if (pos < text.size()) text[pos] = '\0';
}

Countdown TimeToNextChange(const SummerInfo& summer) {
  DATETIME dt;
  DosGetDateTime(&dt);
  const TimePoint now = TimePointFromDateTime(dt);
  const TimePoint& target = summer.summerNow ? summer.nextEnd : summer.nextStart;
  std::int64_t s = std::int64_t{MinutesBetween(now, target)} * 60 - dt.seconds;
  if (s < 0) s = 0;
  if (s < 90) return {static_cast<ULONG>(s), CountdownSeconds};
  const std::int64_t m = (s + 30) / 60;
  if (m < 180) return {static_cast<ULONG>(m), CountdownMinutes};
  const std::int64_t h = (m + 30) / 60;
  if (h <= 71) return {static_cast<ULONG>(h), CountdownHours};
  return {static_cast<ULONG>((h + 12) / 24), CountdownDays};
}
