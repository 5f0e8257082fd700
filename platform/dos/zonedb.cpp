// The tz database through cctz: zones loaded by file name, their offsets and changes.
#include "platform/dos/zonedb.h"

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dos/teststate.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Seconds = cctz::time_point<cctz::seconds>;

constexpr char SystemZoneinfoDir[] = "/usr/share/zoneinfo";
// Copies of the database under other names, and aliases of a zone that are no zone of
// their own.
constexpr std::string_view SkippedDirectories[] = {"posix", "right"};
constexpr std::string_view SkippedFiles[] = {"localtime", "posixrules"};

Seconds InstantOf(std::int64_t utc) { return Seconds(cctz::seconds(utc)); }
std::int64_t SecondsOf(Seconds instant) { return instant.time_since_epoch().count(); }
const cctz::civil_second LocalEpoch(1970, 1, 1, 0, 0, 0);

// cctz describes a zone read from a file as "#trans=N #types=M spec='RULE'"; the rule is the
// file's footer.
std::string FooterOf(const std::string& description) {
  static constexpr std::string_view Opening = "spec='";
  const auto start = description.find(Opening);
  if (start == std::string::npos) return {};
  const auto from = start + Opening.size();
  const auto close = description.find('\'', from);
  if (close == std::string::npos) return {};
  return description.substr(from, close - from);
}

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

struct ZoneData::Zone {
  cctz::time_zone zone;
  std::string futureRule;
};

ZoneData::ZoneData() : ZoneData(std::make_shared<Zone>(Zone{cctz::utc_time_zone(), {}})) {}

ZoneData::ZoneData(std::shared_ptr<const Zone> zone) : zone_(std::move(zone)) {}

std::optional<ZoneData> ZoneData::FromFile(std::string_view path) {
  // cctz reads a name that starts with '/' as a file of its own, anything else relative to
  // TZDIR: the path is made absolute so that the environment plays no part. Only regular
  // files are opened (a FIFO would block the read).
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  if (error || !IsRegularFile(absolute)) return std::nullopt;
  cctz::time_zone zone;
  if (!cctz::load_time_zone(absolute.string(), &zone)) return std::nullopt;
  return ZoneData(std::make_shared<Zone>(Zone{zone, FooterOf(zone.description())}));
}

std::optional<ZoneData> ZoneData::Load(std::string_view name, std::string_view zoneinfoDir) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  const fs::path relative(name);
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  return FromFile((fs::path(zoneinfoDir) / relative).string());
}

std::int32_t ZoneData::OffsetAt(std::int64_t utc) const {
  return zone_->zone.lookup(InstantOf(utc)).offset;
}

std::optional<ZoneChange> ZoneData::NextChange(std::int64_t utc) const {
  cctz::time_zone::civil_transition transition;
  Seconds from = InstantOf(utc);
  while (zone_->zone.next_transition(from, &transition)) {
    const Seconds instant = zone_->zone.lookup(transition.to).trans;
    ZoneChange change{SecondsOf(instant), OffsetAt(SecondsOf(instant) - 1),
                      OffsetAt(SecondsOf(instant))};
    if (change.before != change.after) return change;
    from = instant;
  }
  return std::nullopt;
}

std::int64_t ZoneData::ToUtc(std::int64_t localSeconds) const {
  return SecondsOf(zone_->zone.lookup(LocalEpoch + localSeconds).pre);
}

const std::string& ZoneData::FutureRule() const { return zone_->futureRule; }

std::string DefaultZoneinfoDir() {
  const char* dir = std::getenv("TZDIR");
  return dir != nullptr && *dir != '\0' ? dir : SystemZoneinfoDir;
}

std::vector<std::string> ZoneNames(std::string_view zoneinfoDir) {
  std::vector<std::string> names;
  const fs::path root(zoneinfoDir);
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::follow_directory_symlink,
                                        error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::path relative = walk->path().lexically_relative(root);
    const std::string name = relative.generic_string();
    if (walk.depth() == 0 && walk->is_directory(error) &&
        std::ranges::find(SkippedDirectories, name) != std::end(SkippedDirectories)) {
      walk.disable_recursion_pending();
      continue;
    }
    if (std::ranges::find(SkippedFiles, name) != std::end(SkippedFiles)) continue;
    if (!IsRegularFile(walk->path())) continue;
    // The tables and lists beside the zones (zone.tab, tzdata.zi ...) are no TZif data.
    if (ZoneData::FromFile(walk->path().string())) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

const std::string& HostZoneFile() { return HostZonePath(); }

std::string& HostZonePath() {
  static std::string path = "/etc/localtime";
  return path;
}

}  // namespace platform
