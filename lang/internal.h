// Entry points of the language module for its own tools and test support: where the files
// are looked for, file names, loading a file by name, the list of open languages, the
// loading's allocation budget and the choice's start-up values.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lang/table.h"
#include "platform/dos/os2def.h"
#include "support/files.h"
#include "support/locks.h"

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

// One open language: its table, shared by every OpenLanguage of its code.
struct LanguageEntry {
  ULONG references = 1;
  CodeText code{};  // upper case, as requested
  std::unique_ptr<LanguageEntry> next;
  TextTable table;
};

// The list of open languages, newest first, and the lock under which alone it is read.
Lock LanguageListLock();
const LanguageEntry* FirstOpenLanguage();

// How many more blocks the loading may take before CheckAllocation fails; -1: no limit.
extern std::atomic<long> allocationsLeft;

// The choice's own start-up values: first choice set, the settings file name recorded.
// The page services' start-up runs it before the fonts and the start-up language.
void StartChoice();

}  // namespace lang
