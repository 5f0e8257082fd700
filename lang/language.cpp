// The open languages under the language lock, and the look-ups with their substitutions.
#include "lang/language.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "lang/internal.h"
#include "lang/table.h"
#include "support/files.h"
#include "support/init.h"
#include "support/locks.h"
#include "support/numbers.h"

namespace {

using lang::CodeText;
using lang::UpperCode;

using lang::LanguageEntry;

bool languagesReady = false;
// True from the creation of the lock until CloseAllLanguages closes it, which makes a second call
// of that function do nothing.
bool lockOpen = false;
// One byte longer than the longest copy made into it, so the last byte stays NUL.
std::array<char, lang::FileNameCapacity + 1> programDirectory{};
CodeText defaultCode{};
Lock languageLock = 0;
// Sorted by ascending code with one entry per code; each entry owns the next.
std::unique_ptr<LanguageEntry> openLanguages;

// Holds the lock for a scope, so early returns and exceptions release it too; a copy would release
// it twice.
class HeldLock {
 public:
  explicit HeldLock(Lock lock) : lock_(lock) { ObtainLock(lock_); }
  ~HeldLock() { ReleaseLock(lock_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  Lock lock_;
};

// Closes the file on every way out of the scope, also when building the table throws; it must be
// given a valid handle.
class OpenFile {
 public:
  explicit OpenFile(HFILE file) : file_(file) {}
  ~OpenFile() { CloseFile(file_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  HFILE file_;
};

// Unlinks one entry at a time, so that a long list is not destroyed by recursion through next.
void FreeEntries(std::unique_ptr<LanguageEntry>& list) {
  while (list) list = std::move(list->next);
}

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the character a lead byte begins; 0 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead) {
  // The high bits of a UTF-8 lead byte give the length: 0xC3 & 0xE0 is 0xC0, so two bytes. ASCII
  // falls through to 0.
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

void CutText(std::string& text, std::size_t limit) { text.resize(TextCutLength(text, limit)); }

// Replaces the first occurrence of `marker` by `value`, keeping what fits.
void Substitute(std::string& text, std::string_view marker, std::string_view value,
                std::size_t limit) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return;
  // The cut follows each replacement, so a long value can push later markers out of the text.
  text.replace(at, marker.size(), value);
  CutText(text, limit);
}

// Values go in by the order %b, %a, %1, each search seeing what was inserted before. "%a of %b"
// with a "3" and b "9" becomes "%a of 9", then "3 of 9".
std::string Expand(const TextNode* node, const std::string& a, const std::string& b, ULONG n,
                   std::size_t limit) {
  std::string text;
  // An unknown key still shows the caller's values, a followed by b; the number is dropped.
  if (!node) {
    text = a + b;
    CutText(text, limit);
    return text;
  }
  text.assign(node->text.data(), node->text.size());
  CutText(text, limit);
  Substitute(text, "%b", b, limit);
  Substitute(text, "%a", a, limit);
  std::array<char, 32> digits{};
  CardToDecimal(n, digits);
  Substitute(text, "%1", std::string_view(digits.data(), strnlen(digits.data(), digits.size())),
             limit);
  return text;
}

}  // namespace

// Gives the longest length up to limit that splits no UTF-8 character. For the bytes 61 C3 A9 and
// limit 2, text[2] is a continuation byte and C3, one back, begins two bytes, so the result is 1.
std::size_t TextCutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  if (!IsContinuationByte(text[limit])) return limit;
  // A character is at most four bytes long, so its first byte is at most three back.
  for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
    const auto c = static_cast<unsigned char>(text[limit - back]);
    if (IsContinuationByte(c)) continue;
    // A character that ends before the limit is kept whole; the bytes after it are stray, and the
    // cut stays at the limit.
    return SequenceLength(c) > back ? limit - back : limit;
  }
  return limit;
}

// The lock exists before lockOpen is set, so CloseAllLanguages at the end of the run closes only a
// created lock.
void InitLanguages() {
  velmora::RunOnce(languagesReady, [] {
    InitFiles();
    InitLocks();
    InitNumbers();
    velmora::AtEndOfRun(CloseAllLanguages);
    ProgramDirectory(std::span<char>(programDirectory.data(), lang::FileNameCapacity));
    defaultCode = UpperCode(lang::DefaultLanguageCode);
    CreateLock(languageLock);
    lockOpen = true;
    openLanguages.reset();
  });
}

// The handle is the entry's table, and each successful call adds a reference for CloseLanguage to
// drop. Null means an unusable code, no loadable file or no memory.
LangHandle OpenLanguage(const char* stem, const char* code) {
  const CodeText wanted = UpperCode(code ? code : "");
  if (!lang::SafeLanguageCode(wanted.data())) return nullptr;

  // Held through the loading as well, so two threads cannot both insert the same code.
  HeldLock held(languageLock);
  // Points at the link to change, so the head needs no special case: with DE and FR open, EN stops
  // at the link to FR.
  std::unique_ptr<LanguageEntry>* slot = &openLanguages;
  while (*slot && std::strcmp((*slot)->code.data(), wanted.data()) < 0) slot = &(*slot)->next;
  if (*slot && std::strcmp((*slot)->code.data(), wanted.data()) == 0) {
    ++(*slot)->references;
    return (*slot)->table.get();
  }

  try {
    std::string name;
    const bool own = lang::LanguageFileName(stem, wanted.data(), name) && FileExists(name.c_str());
    // Without a file of its own the code gets the default language's, yet is recorded under the
    // requested code, so the next open finds it in the list.
    if (!own && !lang::LanguageFileName(stem, defaultCode.data(), name)) return nullptr;
    lang::TextTable table = lang::LoadLanguageFile(name.c_str());
    if (!table) return nullptr;
    lang::CheckAllocation();
    auto entry = std::make_unique<LanguageEntry>();
    entry->code = wanted;
    entry->table = std::move(table);
    // The new entry takes over the rest of the list before the link is overwritten; the other
    // order would lose it.
    entry->next = std::move(*slot);
    *slot = std::move(entry);
    return (*slot)->table.get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The handle becomes null only when the last reference goes. One that is not in the list is left
// alone.
void CloseLanguage(LangHandle& handle) {
  if (!handle) return;
  HeldLock held(languageLock);
  for (std::unique_ptr<LanguageEntry>* slot = &openLanguages; *slot; slot = &(*slot)->next) {
    if ((*slot)->table.get() != handle) continue;
    if (--(*slot)->references == 0) {
      // Keeps the entry alive until its successor has been moved into the link.
      std::unique_ptr<LanguageEntry> closed = std::move(*slot);
      *slot = std::move(closed->next);
      handle = nullptr;
    }
    return;
  }
}

// Reference counts are ignored, so no handle may be used afterwards. The inner scope releases the
// lock before it is closed.
void CloseAllLanguages() {
  if (!lockOpen) return;
  {
    HeldLock held(languageLock);
    std::unique_ptr<LanguageEntry> all = std::move(openLanguages);
    FreeEntries(all);
  }
  CloseLock(languageLock);
  lockOpen = false;
}

// Returns whether the key was found, and ends any non-empty result with a NUL. It takes no
// language lock itself; the caller's open reference keeps the table alive.
bool ExpandText(LangHandle handle, const char* key, const char* a, const char* b, ULONG n,
                std::span<char> result) {
  // Without room even for a NUL only the look-up is done; size() - 1 below would wrap round.
  if (result.empty()) return lang::FindText(handle, key ? key : "") != nullptr;
  try {
    // Private copies: the caller may hand its result buffer in as a parameter.
    const std::string keyCopy(key ? key : "");
    const std::string aCopy(a ? a : "");
    const std::string bCopy(b ? b : "");
    const TextNode* node = lang::FindText(handle, keyCopy);
    const std::string text = Expand(node, aCopy, bCopy, n, result.size() - 1);
    std::memcpy(result.data(), text.data(), text.size());
    result[text.size()] = '\0';
    return node != nullptr;
  } catch (const std::bad_alloc&) {
    result[0] = '\0';
    return false;
  }
}

// With empty values, %a and %b vanish from the text, and an unknown key gives an empty result.
void GetText(LangHandle handle, const char* key, std::span<char> result) {
  ExpandText(handle, key, "", "", 0, result);
}

void GetTextA(LangHandle handle, const char* key, const char* a, std::span<char> result) {
  ExpandText(handle, key, a, "", 0, result);
}

void GetTextAN(LangHandle handle, const char* key, const char* a, ULONG n,
               std::span<char> result) {
  ExpandText(handle, key, a, "", n, result);
}

namespace lang {

const char* LanguageDirectory() { return programDirectory.data(); }

// Null clears the directory, after which LanguageFileName refuses every name.
void SetLanguageDirectory(const char* directory) {
  programDirectory.fill('\0');
  if (directory) std::strncpy(programDirectory.data(), directory, FileNameCapacity);
}

// Directory C:\APP, stem Velmora and code DE give C:\APP\Velmora.DE.lng.
bool LanguageFileName(const char* stem, const char* code, std::string& name) {
  name = LanguageDirectory();
  // Without the program's directory no language file is meant: the current directory is
  // anybody's, and a file planted there would replace every text.
  if (name.empty()) return false;
  name += '\\';
  name += stem ? stem : "";
  name += '.';
  name += code ? code : "";
  name += ".lng";
  return name.size() < FileNameCapacity;
}

// Folds ASCII letters only, whatever the locale; the untouched zeros end the code.
CodeText UpperCode(std::string_view code) {
  CodeText upper{};
  for (std::size_t i = 0; i < code.size() && i < LanguageCodeCapacity; ++i) {
    const char c = code[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return upper;
}

// Dots, colons and backslashes are refused, so a code cannot lead out of the directory. An empty
// code passes.
bool SafeLanguageCode(std::string_view code) {
  for (const char c : code) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return true;
}

std::string_view FileLines::Next() {
  // A failed read ends the file, as it does for ReadLine.
  if (reader_.Read(line_) != LineReader::Next::Line) line_.assign(1, EndOfFileMarker);
  // A line ends at a NUL in it, as a text in a line buffer does.
  return {line_.data(), strnlen(line_.data(), line_.size())};
}

TextTable LoadLanguageFile(const char* fileName) {
  try {
    const HFILE file = OpenOldFile(fileName, false);
    // Checked before the closer exists, so an invalid handle is never closed.
    if (file == InvalidHandle) return nullptr;
    OpenFile closer(file);
    FileLines lines(file, LineCapacity);
    return BuildTable(lines);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Lock LanguageListLock() { return languageLock; }

const LanguageEntry* FirstOpenLanguage() { return openLanguages.get(); }

}  // namespace lang
