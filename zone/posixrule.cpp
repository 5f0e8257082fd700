// The reader of POSIX TZ texts: one small function per rule of the grammar.
#include "zone/posixrule.h"

#include <cctype>

namespace {

// Turns a POSIX TZ text into names, offsets in seconds east of Greenwich and two yearly change
// points. The parse function walks the text once, left to right, through a reader whose methods
// share one cursor and move it past what they accept. A method that fails may leave the cursor
// part way, so the caller gives up at the first empty result instead of trying another reading.
// Text left over at the end also rejects the whole rule.
constexpr std::int32_t SecondsPerHour = 3600;
constexpr std::int32_t DefaultChangeTime = 2 * SecondsPerHour;
constexpr int MaxOffsetHours = 24;
constexpr int MaxChangeHours = 167;

// The cast matters: passing a negative char to the ctype functions is undefined.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  // Moves only on a match, so optional parts can be tried without losing the place.
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool PeekOffset() const {
    return pos_ < text_.size() && (IsDigit(text_[pos_]) || Peek('+') || Peek('-'));
  }

  // name = "<" anything but ">" ">" | three or more letters
  std::optional<std::string> Name() {
    if (Take('<')) {
      const auto close = text_.find('>', pos_);
      if (close == std::string_view::npos) return std::nullopt;
      std::string name(text_.substr(pos_, close - pos_));
      pos_ = close + 1;
      return name;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsLetter(text_[pos_])) ++pos_;
    if (pos_ - start < 3) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::optional<int> Number(int max) {
    const std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
      // Checking after each digit keeps value at or below max before the next multiplication, so a
      // long run of digits cannot overflow. Leading zeros are accepted.
      if (value > max) return std::nullopt;
    }
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // hms = [+|-]hh[:mm[:ss]], in seconds
  std::optional<std::int32_t> Hms(int maxHours) {
    // The sign is kept apart and applied to the total, so "-0:30" gives -1800 and "-3:30" gives
    // -12600.
    int sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    const auto hours = Number(maxHours);
    if (!hours) return std::nullopt;
    std::int32_t seconds = *hours * SecondsPerHour;
    if (Take(':')) {
      const auto minutes = Number(59);
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (Take(':')) {
        const auto secs = Number(59);
        if (!secs) return std::nullopt;
        seconds += *secs;
      }
    }
    return sign * seconds;
  }

  // change = ( "J" n | n | "M" m "." w "." d ) [ "/" time ]
  std::optional<PosixZoneRule::Change> Change() {
    PosixZoneRule::Change change;
    if (Take('J')) {
      const auto day = Number(365);
      if (!day || *day < 1) return std::nullopt;
      change.kind = PosixZoneRule::Change::JulianNoLeap;
      change.day = *day;
    } else if (Take('M')) {
      // A missing dot, a missing number or one too large becomes a value that the single check
      // below rejects. The weekday falls back to -1 because 0 is a valid day. "M3.2.0" gives month
      // 3, week 2, day 0.
      const int month = Number(12).value_or(0);
      const int week = Take('.') ? Number(5).value_or(0) : 0;
      const int weekday = Take('.') ? Number(6).value_or(-1) : -1;
      if (month < 1 || week < 1 || weekday < 0) return std::nullopt;
      change.kind = PosixZoneRule::Change::MonthWeekDay;
      change.month = month;
      change.week = week;
      change.day = weekday;
    } else {
      // Counted from 0, so 365 is the last day of a leap year.
      const auto day = Number(365);
      if (!day) return std::nullopt;
      change.kind = PosixZoneRule::Change::ZeroBasedDay;
      change.day = *day;
    }
    change.time = DefaultChangeTime;
    if (Take('/')) {
      // The time may be signed and exceed a day: "/-1" gives -3600.
      const auto time = Hms(MaxChangeHours);
      if (!time) return std::nullopt;
      change.time = *time;
    }
    return change;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// "CET-1CEST,M3.5.0,M10.5.0/3" gives offsets 3600 and 7200, a start at 7200 seconds by default and
// an end at 10800.
std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text) {
  RuleReader in(text);
  PosixZoneRule rule;
  auto standardName = in.Name();
  if (!standardName) return std::nullopt;
  rule.standardName = std::move(*standardName);
  const auto standard = in.Hms(MaxOffsetHours);
  if (!standard) return std::nullopt;
  rule.standardOffset = -*standard;  // the text counts west of Greenwich
  if (in.AtEnd()) return rule;
  auto summerName = in.Name();
  if (!summerName) return std::nullopt;
  rule.summerName = std::move(*summerName);
  // Summer time is one hour ahead unless an offset follows its name: "EST5EDT" gives -18000 and
  // -14400.
  rule.summerOffset = rule.standardOffset + SecondsPerHour;
  if (in.PeekOffset()) {
    const auto summer = in.Hms(MaxOffsetHours);
    if (!summer) return std::nullopt;
    rule.summerOffset = -*summer;
  }
  if (in.AtEnd()) {
    // A summer name without changes gets the same pair as ",M3.2.0,M11.1.0", both at 02:00.
    rule.start = {PosixZoneRule::Change::MonthWeekDay, 0, 2, 3, DefaultChangeTime};
    rule.end = {PosixZoneRule::Change::MonthWeekDay, 0, 1, 11, DefaultChangeTime};
    return rule;
  }
  // A missing comma or bad change leaves end empty, and end is only read once start is valid, so
  // testing end covers both.
  const auto start = in.Take(',') ? in.Change() : std::nullopt;
  const auto end = start && in.Take(',') ? in.Change() : std::nullopt;
  if (!end || !in.AtEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}
