// The window position record as the settings file holds it: the text "x y cx cy maximised",
// e.g. "211 14 516 238 0", so that `velmora settings` shows and sets it like any text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace inidata {

// Pixels, origin at the bottom left of the desktop.
struct WindowRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  bool maximised = false;

  bool operator==(const WindowRecord&) const = default;
};

// The application under which window positions are stored, one key per window.
inline constexpr const char* WindowPositionApp = "WindowPosition";

std::string EncodeWindowRecord(const WindowRecord& record);
// nullopt unless the value is exactly such a text with its terminator, sizes not negative.
std::optional<WindowRecord> DecodeWindowRecord(const unsigned char* bytes, std::size_t size);

// The record moved onto a screen `screenCx` x `screenCy` pixels, and shrunk to it where it is
// larger: a position saved on a bigger screen, or by another display, opens whole and in
// sight. A record that fits is given back as it is.
WindowRecord FitOnScreen(const WindowRecord& record, std::int32_t screenCx, std::int32_t screenCy);

}  // namespace inidata
