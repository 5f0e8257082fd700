// The host's time zone from TZif data: transitions, and the footer rule for later times.
#include "platform/dos/hostzone.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "platform/dos/clock_days.h"

namespace platform {
namespace {

constexpr std::int32_t SecondsPerHour = 3600;
constexpr std::int32_t DefaultChangeTime = 2 * SecondsPerHour;
constexpr std::size_t MaxZoneFileSize = 1 << 20;

class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool PeekDigitOrSign() const {
    return pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || Peek('+') || Peek('-'));
  }

  // name = "<" anything but ">" ">" | three or more letters
  bool Name() {
    if (Take('<')) {
      const auto close = text_.find('>', pos_);
      if (close == std::string_view::npos) return false;
      pos_ = close + 1;
      return true;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ - start >= 3;
  }

  std::optional<int> Number(int max) {
    const std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      value = value * 10 + (text_[pos_++] - '0');
      if (value > max) return std::nullopt;
    }
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // hms = [+|-]hh[:mm[:ss]], in seconds
  std::optional<std::int32_t> Hms(int maxHours) {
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

  // change = ( "J" n | n | "M" m "." w "." d ) [ "/" hms ]
  std::optional<PosixZoneRule::Change> Change() {
    PosixZoneRule::Change change;
    if (Take('J')) {
      const auto day = Number(365);
      if (!day || *day < 1) return std::nullopt;
      change.kind = PosixZoneRule::Change::JulianNoLeap;
      change.day = *day;
    } else if (Take('M')) {
      const int month = Number(12).value_or(0);
      const int week = Take('.') ? Number(5).value_or(0) : 0;
      const int weekday = Take('.') ? Number(6).value_or(-1) : -1;
      if (month < 1 || week < 1 || weekday < 0) return std::nullopt;
      change.kind = PosixZoneRule::Change::MonthWeekDay;
      change.month = month;
      change.week = week;
      change.day = weekday;
    } else {
      const auto day = Number(365);
      if (!day) return std::nullopt;
      change.kind = PosixZoneRule::Change::ZeroBasedDay;
      change.day = *day;
    }
    change.time = DefaultChangeTime;
    if (Take('/')) {
      const auto time = Hms(167);
      if (!time) return std::nullopt;
      change.time = *time;
    }
    return change;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Seconds since 1970 of a change's local time in the given year.
std::int64_t ChangeLocalSeconds(const PosixZoneRule::Change& change, std::int64_t year) {
  const std::int64_t newYear = DaysFromCivil(year, 1, 1);
  std::int64_t day = 0;
  switch (change.kind) {
    case PosixZoneRule::Change::JulianNoLeap:
      day = newYear + change.day - 1 + (IsLeapYear(year) && change.day >= 60);
      break;
    case PosixZoneRule::Change::ZeroBasedDay:
      day = newYear + change.day;
      break;
    case PosixZoneRule::Change::MonthWeekDay: {
      const std::int64_t first = DaysFromCivil(year, change.month, 1);
      const int firstWeekday = WeekdayOfDays(first);
      int dayOfMonth = 1 + (change.day - firstWeekday + 7) % 7 + (change.week - 1) * 7;
      while (dayOfMonth > DaysInMonth(year, change.month)) dayOfMonth -= 7;
      day = first + dayOfMonth - 1;
      break;
    }
  }
  return day * SecondsPerDay + change.time;
}

std::int32_t RuleOffsetAt(const PosixZoneRule& rule, std::int64_t utc) {
  if (!rule.summerOffset) return rule.standardOffset;
  const std::int64_t year =
      CivilFromDays(FloorDiv(utc + rule.standardOffset, SecondsPerDay)).year;
  const std::int64_t start = ChangeLocalSeconds(rule.start, year) - rule.standardOffset;
  const std::int64_t end = ChangeLocalSeconds(rule.end, year) - *rule.summerOffset;
  // In the southern hemisphere summer time spans the turn of the year.
  const bool summer = start < end ? utc >= start && utc < end : !(utc >= end && utc < start);
  return summer ? *rule.summerOffset : rule.standardOffset;
}

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  bool Ok() const { return ok_; }
  std::string_view Rest() const { return ok_ ? data_.substr(pos_) : std::string_view(); }

  std::string_view Take(std::size_t count) {
    if (!ok_ || data_.size() - pos_ < count) {
      ok_ = false;
      return {};
    }
    pos_ += count;
    return data_.substr(pos_ - count, count);
  }
  // A big-endian two's-complement number of `width` bytes.
  std::int64_t Signed(std::size_t width) {
    const std::string_view bytes = Take(width);
    if (bytes.size() != width) return 0;
    std::uint64_t value = 0;
    for (unsigned char byte : bytes) value = value << 8 | byte;
    const unsigned bits = static_cast<unsigned>(width * 8);
    if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(value);
  }
  std::uint32_t Count() { return static_cast<std::uint32_t>(Signed(4)); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct TzifHeader {
  char version = 0;
  std::uint32_t utIndicators = 0, stdIndicators = 0, leaps = 0, times = 0, types = 0, chars = 0;
};

std::optional<TzifHeader> ReadHeader(ByteReader& in) {
  if (in.Take(4) != "TZif") return std::nullopt;
  TzifHeader header;
  const std::string_view version = in.Take(1);
  header.version = version.empty() ? 0 : version[0];
  in.Take(15);
  header.utIndicators = in.Count();
  header.stdIndicators = in.Count();
  header.leaps = in.Count();
  header.times = in.Count();
  header.types = in.Count();
  header.chars = in.Count();
  if (!in.Ok() || header.types == 0 || header.times > 100000 || header.types > 256)
    return std::nullopt;
  return header;
}

struct TzifBlock {
  std::vector<std::int64_t> transitions;
  std::vector<std::int32_t> offsets;
  std::int32_t initialOffset = 0;
};

// One data block; `width` is 4 for the version 1 block, 8 for the later one.
std::optional<TzifBlock> ReadBlock(ByteReader& in, const TzifHeader& header, std::size_t width) {
  TzifBlock block;
  for (std::uint32_t i = 0; i < header.times; ++i) block.transitions.push_back(in.Signed(width));
  std::vector<unsigned char> typeOfTransition;
  for (std::uint32_t i = 0; i < header.times; ++i)
    typeOfTransition.push_back(static_cast<unsigned char>(in.Signed(1)));
  std::vector<std::int32_t> typeOffsets;
  for (std::uint32_t i = 0; i < header.types; ++i) {
    typeOffsets.push_back(static_cast<std::int32_t>(in.Signed(4)));
    in.Take(2);  // summer-time flag and abbreviation index
  }
  in.Take(header.chars + header.leaps * (width + 4) + header.stdIndicators + header.utIndicators);
  if (!in.Ok() || !std::is_sorted(block.transitions.begin(), block.transitions.end()))
    return std::nullopt;
  for (unsigned char type : typeOfTransition) {
    if (type >= typeOffsets.size()) return std::nullopt;
    block.offsets.push_back(typeOffsets[type]);
  }
  block.initialOffset = typeOffsets[0];
  return block;
}

}  // namespace

std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text) {
  RuleReader in(text);
  PosixZoneRule rule;
  if (!in.Name()) return std::nullopt;
  const auto standard = in.Hms(24);
  if (!standard) return std::nullopt;
  rule.standardOffset = -*standard;  // the text counts west of Greenwich
  if (in.AtEnd()) return rule;
  if (!in.Name()) return std::nullopt;
  rule.summerOffset = rule.standardOffset + SecondsPerHour;
  if (in.PeekDigitOrSign()) {
    const auto summer = in.Hms(24);
    if (!summer) return std::nullopt;
    rule.summerOffset = -*summer;
  }
  if (in.AtEnd()) {
    // No dates given: the C library's customary choice, second Sunday of March to first of November.
    rule.start = {PosixZoneRule::Change::MonthWeekDay, 0, 2, 3, DefaultChangeTime};
    rule.end = {PosixZoneRule::Change::MonthWeekDay, 0, 1, 11, DefaultChangeTime};
    return rule;
  }
  const auto start = in.Take(',') ? in.Change() : std::nullopt;
  const auto end = start && in.Take(',') ? in.Change() : std::nullopt;
  if (!end || !in.AtEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

std::optional<HostZone> HostZone::FromTzif(std::string_view data) {
  ByteReader in(data);
  auto header = ReadHeader(in);
  if (!header) return std::nullopt;
  std::optional<TzifBlock> block = ReadBlock(in, *header, 4);
  if (block && header->version >= '2') {
    // The later block repeats the data with 64-bit times and is followed by the rule.
    header = ReadHeader(in);
    block = header ? ReadBlock(in, *header, 8) : std::nullopt;
  }
  if (!block) return std::nullopt;
  HostZone zone;
  zone.transitions_ = std::move(block->transitions);
  zone.offsets_ = std::move(block->offsets);
  zone.initialOffset_ = block->initialOffset;
  const std::string_view footer = in.Rest();
  if (footer.size() >= 2 && footer.front() == '\n') {
    const auto endOfRule = footer.find('\n', 1);
    if (endOfRule != std::string_view::npos)
      zone.rule_ = ParsePosixZoneRule(footer.substr(1, endOfRule - 1));
  }
  return zone;
}

HostZone HostZone::FromFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::string data;
  char buffer[4096];
  while (data.size() <= MaxZoneFileSize && file.read(buffer, sizeof buffer).gcount() > 0)
    data.append(buffer, static_cast<std::size_t>(file.gcount()));
  if (data.size() > MaxZoneFileSize) return HostZone();
  return FromTzif(data).value_or(HostZone());
}

std::int32_t HostZone::OffsetAt(std::int64_t utcSeconds) const {
  if (transitions_.empty()) return rule_ ? RuleOffsetAt(*rule_, utcSeconds) : initialOffset_;
  const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), utcSeconds);
  if (next == transitions_.begin()) return initialOffset_;
  if (next == transitions_.end() && rule_) return RuleOffsetAt(*rule_, utcSeconds);
  return offsets_[static_cast<std::size_t>(next - transitions_.begin() - 1)];
}

std::int64_t HostZone::ToUtc(std::int64_t localSeconds) const {
  // Taking the local time for UTC gives an offset within a change of the right one; the
  // offset at the instant that offset gives is the other candidate.
  const std::int32_t first = OffsetAt(localSeconds);
  const std::int32_t second = OffsetAt(localSeconds - first);
  const std::int64_t earlier = localSeconds - std::max(first, second);
  const std::int64_t later = localSeconds - std::min(first, second);
  const auto shows = [&](std::int64_t utc) { return utc + OffsetAt(utc) == localSeconds; };
  if (shows(earlier)) return earlier;
  if (shows(later)) return later;
  // Skipped by a change that put the clock forward: count it in the smaller offset, the
  // one in force before.
  return later;
}

}  // namespace platform
