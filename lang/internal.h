// Entry points of the language module for its own tools and tests: where the files are
// looked for, file names, loading a file by name, and hooks that reach rare states.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lang/table.h"
#include "platform/dos/os2def.h"
#include "support/files.h"

namespace lang {

inline constexpr std::size_t FileNameCapacity = 512;
inline constexpr char DefaultLanguageCode[] = "EN";

// A language code with room for its NUL.
using CodeText = std::array<char, LanguageCodeCapacity + 1>;

// The first LanguageCodeCapacity characters of `code`, letters a to z in upper case.
CodeText UpperCode(std::string_view code);

// The directory the language files are looked for in: the program's own, recorded when
// the module starts. A tool or test may point it elsewhere; empty means none is known.
const char* LanguageDirectory();
void SetLanguageDirectory(const char* directory);

// The directory, "\", stem, ".", code and ".lng". False when no directory is known or the
// name does not fit into FileNameCapacity characters with its NUL (no file can be meant).
bool LanguageFileName(const char* stem, const char* code, std::string& name);

// A code names a file only when it is made of letters, digits, '-' and '_'.
bool SafeLanguageCode(std::string_view code);

// The lines of an open file as ReadLine gives them, each cut at `capacity` characters; read
// a chunk at a time, for the file is read from its start to its end and a large one has
// thousands of lines.
class FileLines final : public LineSource {
 public:
  FileLines(HFILE file, std::size_t capacity) : reader_(file, capacity) {}
  std::string_view Next() override;

 private:
  LineReader reader_;
  std::string line_;
};

// Reads one language file by name, as OpenLanguage does, without recording it. Null when
// the file cannot be opened, holds no entry, or memory runs out.
TextTable LoadLanguageFile(const char* fileName);

namespace testing {
// The loading's allocations succeed `count` more times and then fail until the next call;
// -1 lets them all succeed.
void FailAllocationsAfter(long count);
// How many codes the list of open languages holds.
std::size_t OpenLanguageCount();
// The language choice as the page services' start-up leaves it, without the fonts: the
// current language (if any) is closed, first choice set, the start-up language opened.
void RestartLanguageChoice();
}  // namespace testing

}  // namespace lang
