// The size a PNG file's header gives, for tests that check the pictures the program makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace testsupport {

// Width and height from the file's IHDR chunk; zeros when the bytes are no PNG.
inline std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

}  // namespace testsupport
