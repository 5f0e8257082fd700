// The host's tz database, read through cctz: a zone by name or TZif file, its offsets and
// changes, the rule the file gives for the times after its table, and the list of every
// zone in a zoneinfo directory.
//
//   auto berlin = ZoneData::Load("Europe/Berlin", DefaultZoneinfoDir());
//   berlin->OffsetAt(utc)        3600 in winter, 7200 in summer (seconds east)
//   berlin->NextChange(utc)      {instant, 3600, 7200} on the last Sunday of March
//   berlin->FutureRule()         "CET-1CEST,M3.5.0,M10.5.0/3"
//
// No header of cctz reaches the callers; this layer is the only one that reads the database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One change of a zone's offset.
struct ZoneChange {
  std::int64_t utc = 0;     // the instant, seconds since 1970-01-01 00:00 UTC
  std::int32_t before = 0;  // seconds east of Greenwich until then
  std::int32_t after = 0;   // and from then on
};

class ZoneData {
 public:
  // UTC.
  ZoneData();
  // A database name ("Europe/Berlin", "UTC") looked up in zoneinfoDir; nullopt when the
  // directory holds no zone of that name. A name that climbs out of the directory ("..") is
  // no database name.
  static std::optional<ZoneData> Load(std::string_view name, std::string_view zoneinfoDir);
  // A TZif file; nullopt when it is missing or not well-formed TZif data.
  static std::optional<ZoneData> FromFile(std::string_view path);

  std::int32_t OffsetAt(std::int64_t utc) const;
  // The first change of offset after utc; changes of the zone's name or summer flag alone
  // do not count.
  std::optional<ZoneChange> NextChange(std::int64_t utc) const;
  // The instant that shows a local time (seconds since 1970-01-01 00:00 local). A local time
  // skipped by a change counts in the offset in force before it (02:30 becomes 03:30 summer
  // time); a repeated one is the earlier of its two instants.
  std::int64_t ToUtc(std::int64_t localSeconds) const;
  // The POSIX TZ rule the data gives for the times after its table; empty when it gives none
  // (the last offset of the table then holds for ever).
  const std::string& FutureRule() const;

 private:
  struct Zone;
  explicit ZoneData(std::shared_ptr<const Zone> zone);
  std::shared_ptr<const Zone> zone_;
};

// TZDIR when set and not empty, else /usr/share/zoneinfo.
std::string DefaultZoneinfoDir();

// Every zone of a zoneinfo directory, as database names in byte order: each file below it
// that holds zone data, except the copies under posix/ and right/ and the two aliases
// localtime and posixrules.
std::vector<std::string> ZoneNames(std::string_view zoneinfoDir);

// The file the host's own zone comes from: /etc/localtime.
const std::string& HostZoneFile();

}  // namespace platform
