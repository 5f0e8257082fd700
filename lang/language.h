// Language files and text look-up.
//
// A language file Velmora.<CODE>.lng beside the executable holds one entry a line:
//
//   # comment
//   ZonePage.SummerStarts Summer time starts on %a
//   About.2 "Version %a"
//
// The key runs to the first space, the value is the rest; quoted values may run over
// several lines. Look-ups substitute "%b", "%a" and "%1" and fall back to the caller's
// texts when a key is missing. Nothing here shows a message.
//
// Keys are paths of components separated by "."; a component is cut at 64 characters and
// empty components (a leading, trailing or doubled ".") count for nothing. A code made of
// anything but letters, digits, '-' and '_' names no file.
//
// Results: a result buffer of capacity c receives at most c - 1 bytes of text and always
// a NUL (nothing at all when c is 0). Texts are UTF-8, and a cut never leaves half a
// character: when the cut would fall inside a multi-byte character, it moves back to that
// character's first byte. Bytes that are not UTF-8 are cut where the capacity says.
// Display drivers cut texts by the same rule, through TextCutLength.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/dos/os2def.h"

struct TextNode;
// Designates an open language's text table, or none (nullptr): every key is missing then.
using LangHandle = const TextNode*;

inline constexpr std::size_t LanguageCodeCapacity = 32;
inline constexpr std::size_t TextCapacity = 512;

void InitLanguages();

// Opens (or shares) the language `code` of the files "<stem>.<CODE>.lng" in the program's
// directory: the upper-case name first, then one that differs only in letter case (the
// file layer matches names that way). Falls back to the default code's file; none when
// nothing could be loaded, also when memory runs out while loading.
LangHandle OpenLanguage(const char* stem, const char* code);
// Drops one reference; the last one frees the table and sets the variable to none.
void CloseLanguage(LangHandle& handle);
void CloseAllLanguages();

void GetText(LangHandle handle, const char* key, std::span<char> result);
void GetTextA(LangHandle handle, const char* key, const char* a, std::span<char> result);
void GetTextAN(LangHandle handle, const char* key, const char* a, ULONG n, std::span<char> result);
// The key's text with "%b", "%a" and "%1" replaced; a followed by b when the key is missing.
// Returns whether the key was found.
bool ExpandText(LangHandle handle, const char* key, const char* a, const char* b, ULONG n,
                std::span<char> result);

// How many bytes of `text` to keep so that at most `limit` bytes remain and no UTF-8
// character is cut in two.
std::size_t TextCutLength(std::string_view text, std::size_t limit);

namespace lang {

// Copies `text` into `target`, cut by TextCutLength to leave room for the NUL that always
// follows; nothing at all when the target has no room.
inline void CopyText(std::string_view text, std::span<char> target) {
  if (target.empty()) return;
  const std::size_t length = TextCutLength(text, target.size() - 1);
  if (length > 0) std::memcpy(target.data(), text.data(), length);
  target[length] = '\0';
}

}  // namespace lang
