// The host's time zone from its zone file, UTC when there is none.
#include "platform/dos/hostzone.h"

namespace platform {

std::optional<HostZone> HostZone::Load(const char* path) {
  auto zone = ZoneData::FromFile(path);
  if (!zone) return std::nullopt;
  return HostZone(std::move(*zone));
}

HostZone HostZone::FromFile(const char* path) { return Load(path).value_or(HostZone()); }

}  // namespace platform
