// Fuzz target: any bytes as a language file through the loader, then ExpandText for the
// file's own keys and one of the input's, with any substitutions and capacities 0..64.
// A result stays inside its buffer, always ends with a NUL, keeps UTF-8 whole when every
// text it is made of is UTF-8, and is the caller's texts when the key is missing.
//
// When memory does not run out, the file opened as a language of the program's directory
// must read the same.
//
// Input: allocation failure point, a, b, n, a capacity, a key, then the file (the rest).
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "lang/internal.h"
#include "lang/language.h"
#include "lang/table.h"
#include "tests/common/module_hooks.h"

namespace {

constexpr std::size_t MaxCapacity = 64;
constexpr std::size_t MaxKeysPerFile = 32;
constexpr std::size_t SubstituteLimit = 48;

// Lead bytes followed by the right number of continuation bytes.
bool WholeUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) length = 2;
      else if ((lead & 0xF0) == 0xE0) length = 3;
      else if ((lead & 0xF8) == 0xF0) length = 4;
      else return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The first word of every line, as the keys the file is likely to define.
std::vector<std::string> KeysOf(const std::vector<char>& file) {
  std::vector<std::string> keys;
  std::string_view rest(file.data(), file.size());
  while (!rest.empty() && keys.size() < MaxKeysPerFile) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    keys.emplace_back(line.substr(0, line.find_first_of(" \r")));
  }
  return keys;
}

void CheckLookUp(LangHandle table, const std::string& key, const std::string& a,
                 const std::string& b, ULONG n, std::size_t capacity, bool wholeTexts) {
  fuzz::GuardedBuffer result(capacity, '#');
  const bool found = ExpandText(table, key.c_str(), a.c_str(), b.c_str(), n,
                                {result.data(), result.size()});
  VELMORA_FUZZ_CHECK(result.GuardsIntact());
  VELMORA_FUZZ_CHECK(found == (lang::FindText(table, key.c_str()) != nullptr));
  if (capacity == 0) return;
  const std::string_view text(result.data(), strnlen(result.data(), capacity));
  VELMORA_FUZZ_CHECK(text.size() < capacity);
  if (wholeTexts) VELMORA_FUZZ_CHECK(WholeUtf8(text));
  if (!found) {
    const std::string fallback = a + b;
    VELMORA_FUZZ_CHECK(text == std::string_view(fallback).substr(
                                   0, TextCutLength(fallback, capacity - 1)));
  }
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzLanguage) {
  InitLanguages();
  fuzz::Input in(data, size);
  const std::uint8_t failAfter = in.Byte();
  const std::string a = in.Text(SubstituteLimit);
  const std::string b = in.Text(SubstituteLimit);
  const ULONG n = in.Integral<ULONG>();
  const std::size_t capacity = in.InRange(0, MaxCapacity);
  const std::string ownKey = in.Text(lang::LineCapacity);
  const std::vector<char> file = in.Rest();

  const std::string path = fuzz::WriteScratchFile("Velmora.FZ.lng", file);
  // Mostly the whole file loads; sometimes memory runs out at a chosen allocation.
  lang::testing::FailAllocationsAfter(failAfter < 16 ? failAfter : -1);
  const lang::TextTable table = lang::LoadLanguageFile(fuzz::ClassicName(path).c_str());
  lang::testing::FailAllocationsAfter(-1);

  // Every text of the file is UTF-8 when the file is.
  const bool wholeTexts = WholeUtf8({file.data(), file.size()}) && WholeUtf8(a) && WholeUtf8(b);
  std::vector<std::string> keys = KeysOf(file);
  keys.push_back(ownKey);
  for (const std::string& key : keys) {
    CheckLookUp(table.get(), key, a, b, n, capacity, wholeTexts);
    CheckLookUp(table.get(), key, a, b, n, TextCapacity, wholeTexts);
  }
  if (failAfter < 16) return 0;

  // The same file opened as a language of the program's directory reads the same.
  lang::SetLanguageDirectory(fuzz::ClassicName(fuzz::ScratchDirectory()).c_str());
  LangHandle opened = OpenLanguage("Velmora", "fz");
  VELMORA_FUZZ_CHECK((opened != nullptr) == (table != nullptr));
  for (const std::string& key : keys) {
    char viaTable[TextCapacity];
    char viaLanguage[TextCapacity];
    ExpandText(table.get(), key.c_str(), a.c_str(), b.c_str(), n, viaTable);
    ExpandText(opened, key.c_str(), a.c_str(), b.c_str(), n, viaLanguage);
    VELMORA_FUZZ_CHECK(std::string_view(viaTable) == std::string_view(viaLanguage));
  }
  CloseLanguage(opened);
  VELMORA_FUZZ_CHECK(opened == nullptr && lang::testing::OpenLanguageCount() == 0);
  return 0;
}
