// Reading one entry of a settings file in tests; the test program links velmora_inidata.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/inidata/inidata.h"

namespace testsupport {

// The stored bytes of `app`/`key`, or nothing when the entry is absent or cannot be read.
inline std::optional<std::string> StoredBytes(HINI ini, const char* app, const std::string& key) {
  std::size_t size = 0;
  if (!INIData_INIGetSize(ini, app, key.c_str(), &size)) return std::nullopt;
  std::string bytes(size, '\0');
  if (!INIData_INIGet(ini, app, key.c_str(), bytes.data(), size)) return std::nullopt;
  return bytes;
}

}  // namespace testsupport
