// The formatting engine's rules written out plainly, to check FormatDateTime against: the
// whole text built as a string, code by code in the order of the table of codes, then cut
// to the output's capacity. Slow and obvious on purpose; it shares no code with the engine.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "clock/format.h"

namespace testsupport {

// Two digits with a leading zero; a value of 100 or more with all its digits.
inline std::string ModelNumber(unsigned value) {
  const std::string digits = std::to_string(value);
  return digits.size() < 2 ? "0" + digits : digits;
}

inline std::string ModelName(const NameText& name) {
  return std::string(name, ::strnlen(name, NameCapacity));
}

// Every fourth year a leap year: the first day of year y is (5(y div 4) + 6) mod 7 days after
// a Sunday, r + 1 more when r = y mod 4 is not 0; a month outside 1..12 adds no days.
inline int ModelWeekday(const DATETIME& dt) {
  static constexpr int before[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int q = dt.year / 4, r = dt.year % 4;
  int w = (5 * q + 6) % 7;
  if (r != 0) w = (w + r + 1) % 7;
  int d = dt.day - 1 + (dt.month >= 1 && dt.month <= 12 ? before[dt.month] : 0);
  if (r == 0 && dt.month > 2) ++d;
  return (w + d + 6) % 7;
}

// The whole text of the format, however long.
inline std::string ModelText(const DATETIME& dt, std::string_view format) {
  const bool twelveHour =
      format.find("AM") != std::string_view::npos || format.find("PM") != std::string_view::npos;
  const unsigned hour = !twelveHour ? dt.hours
                        : dt.hours == 0 ? 12u
                        : dt.hours > 12 ? dt.hours - 12u
                                        : dt.hours;
  const auto zone = static_cast<unsigned>(std::abs(static_cast<int>(dt.timezone)));
  bool zoneHoursWritten = false;
  std::string text;
  const auto take = [&](std::string_view code) {
    if (!format.starts_with(code)) return false;
    format.remove_prefix(code.size());
    return true;
  };
  while (!format.empty()) {
    if (take("AM") || take("PM")) {
      text += dt.hours < 12 ? "AM" : "PM";
    } else if (take("HH") || take("Hh") || take("hH") || take("hh")) {
      text += ModelNumber(hour);
    } else if (take("MM")) {
      text += ModelNumber(dt.minutes);
    } else if (take("SS") || take("Ss") || take("sS") || take("ss")) {
      text += ModelNumber(dt.seconds);
    } else if (take("ddd")) {
      text += ModelName(DayNames[ModelWeekday(dt)]);
    } else if (take("dd")) {
      text += ModelNumber(dt.day);
    } else if (take("mmm")) {
      if (dt.month >= 1 && dt.month <= 12) text += ModelName(MonthNames[dt.month]);
    } else if (take("mm")) {
      text += ModelNumber(dt.month);
    } else if (take("yyyy")) {
      text += ModelNumber(dt.year / 100u) + ModelNumber(dt.year % 100u);
    } else if (take("yy")) {
      text += ModelNumber(dt.year % 100u);
    } else if (take("zz")) {
      if (dt.timezone == -1) continue;
      if (zoneHoursWritten) {
        text += ModelNumber(zone % 60);
      } else {
        text += (dt.timezone > 0 ? "-" : "+") + ModelNumber(zone / 60);
        zoneHoursWritten = true;
      }
    } else {
      text += format.front();
      format.remove_prefix(1);
    }
  }
  return text;
}

// What FormatDateTime writes: the format ends at its first NUL or its array's end, and the
// text is cut to the output's capacity, with a NUL when there is room. The format is read
// whole before anything is written, so the output may lie over it.
inline void ModelFormatDateTime(const DATETIME& dt, std::span<const char> format,
                                std::span<char> out) {
  const std::string_view source =
      format.empty() ? std::string_view()
                     : std::string_view(format.data(), ::strnlen(format.data(), format.size()));
  const std::string text = ModelText(dt, source);
  const std::size_t written = std::min(text.size(), out.size());
  if (written != 0) std::memcpy(out.data(), text.data(), written);
  if (written < out.size()) out[written] = '\0';
}

}  // namespace testsupport
