// The host's own time zone, read from TZif data (/etc/localtime) by the layer itself, so
// that the program's TZ variable, which the C library would obey, plays no part.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// A rule of a TZif footer, e.g. "CET-1CEST,M3.5.0,M10.5.0/3": standard offset, and when
// there is summer time its offset and the days and local times it starts and ends.
struct PosixZoneRule {
  struct Change {
    enum Kind { JulianNoLeap, ZeroBasedDay, MonthWeekDay } kind = MonthWeekDay;
    int day = 0;  // Jn: 1..365, n: 0..365, Mm.w.d: the weekday d
    int week = 0;
    int month = 0;
    std::int32_t time = 7200;  // seconds after local midnight
  };
  std::int32_t standardOffset = 0;  // seconds east of Greenwich
  std::optional<std::int32_t> summerOffset;
  Change start, end;
};

// "std offset [dst [offset] [,start[/time],end[/time]]]"; nullopt when malformed.
std::optional<PosixZoneRule> ParsePosixZoneRule(std::string_view text);

class HostZone {
 public:
  // UTC, the zone of a host without readable zone data.
  HostZone() = default;
  // nullopt when the data is not a well-formed TZif file.
  static std::optional<HostZone> FromTzif(std::string_view data);
  // UTC when the file is missing or not readable as TZif data.
  static HostZone FromFile(const char* path);

  // Seconds east of Greenwich in force at the UTC time.
  std::int32_t OffsetAt(std::int64_t utcSeconds) const;
  // The UTC time that shows the local time. A local time skipped by a change counts in the
  // offset in force before it (02:30 becomes 03:30 summer time); a repeated one is one of
  // its two instants.
  std::int64_t ToUtc(std::int64_t localSeconds) const;

 private:
  std::vector<std::int64_t> transitions_;  // UTC seconds, ascending
  std::vector<std::int32_t> offsets_;      // offset from each transition on
  std::int32_t initialOffset_ = 0;         // before the first transition
  std::optional<PosixZoneRule> rule_;      // after the last transition
};

}  // namespace platform
