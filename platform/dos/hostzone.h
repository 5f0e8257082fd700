// The host's own time zone, read from its zone file (/etc/localtime) through the tz
// database layer, so that the program's TZ variable, which the C library would obey, plays
// no part.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/zonedb.h"

namespace platform {

class HostZone {
 public:
  // UTC, the zone of a host without readable zone data.
  HostZone() = default;
  // nullopt when the file is missing or not well-formed TZif data.
  static std::optional<HostZone> Load(const char* path);
  // UTC when the file is missing or not readable as TZif data.
  static HostZone FromFile(const char* path);

  // Seconds east of Greenwich in force at the UTC time.
  std::int32_t OffsetAt(std::int64_t utcSeconds) const { return zone_.OffsetAt(utcSeconds); }
  // The UTC time that shows the local time. A local time skipped by a change counts in the
  // offset in force before it (02:30 becomes 03:30 summer time); a repeated one is one of
  // its two instants.
  std::int64_t ToUtc(std::int64_t localSeconds) const { return zone_.ToUtc(localSeconds); }

 private:
  explicit HostZone(ZoneData zone) : zone_(std::move(zone)) {}
  ZoneData zone_;
};

}  // namespace platform
