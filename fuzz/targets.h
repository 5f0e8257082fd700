// The fuzz targets, by the name of their folder under fuzz/corpus and fuzz/regressions.
#pragma once

#include "fuzz/target.h"

int FuzzZone(const std::uint8_t* data, std::size_t size);
int FuzzFormat(const std::uint8_t* data, std::size_t size);
int FuzzLanguage(const std::uint8_t* data, std::size_t size);
int FuzzSettings(const std::uint8_t* data, std::size_t size);
int FuzzConfigSys(const std::uint8_t* data, std::size_t size);

namespace fuzz {

struct NamedTarget {
  const char* name;
  TargetFunction run;
};

inline constexpr NamedTarget Targets[] = {
    {"zone", FuzzZone},         {"format", FuzzFormat},       {"language", FuzzLanguage},
    {"settings", FuzzSettings}, {"configsys", FuzzConfigSys},
};

}  // namespace fuzz
