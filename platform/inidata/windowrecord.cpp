// Encoding and decoding of the stored window position record.
#include "platform/inidata/windowrecord.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace inidata {

std::string EncodeWindowRecord(const WindowRecord& record) {
  return std::to_string(record.x) + ' ' + std::to_string(record.y) + ' ' +
         std::to_string(record.cx) + ' ' + std::to_string(record.cy) + ' ' +
         (record.maximised ? '1' : '0');
}

std::optional<WindowRecord> DecodeWindowRecord(const unsigned char* bytes, std::size_t size) {
  if (!bytes || size == 0 || bytes[size - 1] != '\0') return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes), size - 1);
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // Each field is a plain decimal number followed by one space; the last has none.
  auto field = [&](std::int32_t& value, bool last) {
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return false;
    if (last) {
      at = next;
      return at == end;
    }
    if (next == end || *next != ' ') return false;
    at = next + 1;
    return true;
  };
  WindowRecord record;
  std::int32_t maximised = 0;
  if (!field(record.x, false) || !field(record.y, false) || !field(record.cx, false) ||
      !field(record.cy, false) || !field(maximised, true))
    return std::nullopt;
  if (record.cx < 0 || record.cy < 0 || (maximised != 0 && maximised != 1)) return std::nullopt;
  record.maximised = maximised == 1;
  return record;
}

WindowRecord FitOnScreen(const WindowRecord& record, std::int32_t screenCx, std::int32_t screenCy) {
  WindowRecord fitted = record;
  // One axis at a time; 64 bits, so that a place near the ends of the range cannot wrap.
  auto fit = [](std::int32_t& at, std::int32_t& size, std::int32_t screen) {
    screen = std::max<std::int32_t>(screen, 0);
    size = std::min(size, screen);
    at = static_cast<std::int32_t>(std::clamp<std::int64_t>(at, 0, std::int64_t{screen} - size));
  };
  fit(fitted.x, fitted.cx, screenCx);
  fit(fitted.y, fitted.cy, screenCy);
  return fitted;
}

}  // namespace inidata
