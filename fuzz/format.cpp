// Fuzz target: FormatDateTime with any DATETIME, any day and month names, any format and
// output capacities 0..64. Each result must be the start of the same format's result in
// a buffer large enough for everything, with nothing written outside the buffer; a format
// read from the output buffer itself must give the same text. The whole text must be the
// one the rules give when written out plainly (tests/common/format_model.h), and no earlier
// input may leave a trace in it.
//
// Input: the DATETIME fields, a capacity, a flag for formatting in place, the names
// (NUL-separated), then the format (the rest, not NUL-terminated).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "clock/format.h"
#include "fuzz/target.h"
#include "tests/common/format_model.h"

namespace {

constexpr std::size_t MaxCapacity = 64;
// No code writes more than three characters per character of the format:
// "ddd" gives a name of 8, "HH" at most 3 digits, "zz" a sign and 3 digits.
constexpr std::size_t MostPerFormatChar = 3;
// The copy a format gets when it lies in the output buffer.
constexpr std::size_t InPlaceFormatLimit = 256;

void FillName(fuzz::Input& in, NameText& name) {
  const std::string text = in.Text(NameCapacity);
  for (std::size_t i = 0; i < NameCapacity; ++i) name[i] = i < text.size() ? text[i] : '\0';
}

DATETIME ChooseDateTime(fuzz::Input& in) {
  DATETIME dt{};
  dt.hours = in.Byte();
  dt.minutes = in.Byte();
  dt.seconds = in.Byte();
  dt.hundredths = in.Byte();
  dt.day = in.Byte();
  dt.month = in.Byte();
  dt.year = in.Integral<USHORT>();
  dt.timezone = in.Integral<SHORT>();
  dt.weekday = in.Byte();
  return dt;
}

// The text in `out` is the start of `full`, NUL-terminated when there is room.
bool StartsAsCutOf(const char* out, std::size_t capacity, std::string_view full) {
  for (std::size_t i = 0; i < capacity; ++i) {
    if (i == full.size()) return out[i] == '\0';
    if (out[i] != full[i]) return false;
  }
  return true;
}

std::string_view TextIn(const char* text, std::size_t capacity) {
  return {text, strnlen(text, capacity)};
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzFormat) {
  InitFormatting();
  fuzz::Input in(data, size);
  const DATETIME dt = ChooseDateTime(in);
  const std::size_t capacity = in.InRange(0, MaxCapacity);
  const bool inPlace = in.Flag();
  for (auto& name : DayNames) FillName(in, name);
  for (auto& name : MonthNames) FillName(in, name);
  const std::vector<char> format = in.Rest();
  const std::size_t length = std::string_view(format.data(), format.size()).find('\0');
  const std::size_t used = length == std::string_view::npos ? format.size() : length;

  fuzz::GuardedBuffer full(used * MostPerFormatChar + 1, '#');
  FormatDateTime(dt, format, {full.data(), full.size()});
  VELMORA_FUZZ_CHECK(full.GuardsIntact());
  const std::string_view whole = TextIn(full.data(), full.size());
  VELMORA_FUZZ_CHECK(whole.size() < full.size());
  fuzz::GuardedBuffer modelled(full.size(), '#');
  testsupport::ModelFormatDateTime(dt, format, {modelled.data(), modelled.size()});
  VELMORA_FUZZ_CHECK(TextIn(modelled.data(), modelled.size()) == whole);

  fuzz::GuardedBuffer cut(capacity, '#');
  FormatDateTime(dt, format, {cut.data(), cut.size()});
  VELMORA_FUZZ_CHECK(cut.GuardsIntact() && StartsAsCutOf(cut.data(), capacity, whole));

  if (inPlace && used <= InPlaceFormatLimit) {
    // The caller's buffer holds the format and receives the result.
    const std::size_t room = used > capacity ? used : capacity;
    fuzz::GuardedBuffer shared(room, '\0');
    std::copy(format.begin(), format.begin() + static_cast<std::ptrdiff_t>(used), shared.data());
    FormatDateTime(dt, {shared.data(), used}, {shared.data(), capacity});
    VELMORA_FUZZ_CHECK(shared.GuardsIntact() && StartsAsCutOf(shared.data(), capacity, whole));
  }
  return 0;
}
