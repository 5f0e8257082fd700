// Fixed-capacity texts of the pages and the frame: copied with a cut that keeps whole
// characters, compared within their capacity, and a window's own font read into one.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "lang/language.h"
#include "platform/pm/pm.h"

namespace pages {

using lang::CopyText;

inline bool SameText(std::span<const char> a, std::span<const char> b) {
  return std::strncmp(a.data(), b.data(), std::min(a.size(), b.size())) == 0;
}

// The window's own font, read as the window system gives it: the text ends at the returned
// length when that is below the capacity, and always within it.
inline void QueryOwnFont(HWND window, std::span<char> font) {
  if (font.empty()) return;
  const auto capacity = static_cast<ULONG>(font.size());
  const ULONG length =
      WinQueryPresParam(window, PP_FONTNAMESIZE, 0, nullptr, capacity, font.data(), 0);
  if (length < capacity) font[length] = '\0';
  font[capacity - 1] = '\0';
}

}  // namespace pages
