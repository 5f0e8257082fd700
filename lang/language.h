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
#pragma once

#include <cstddef>
#include <span>

#include "platform/dos/os2def.h"

struct TextNode;
// Designates an open language's text table, or none (nullptr): every key is missing then.
using LangHandle = const TextNode*;

inline constexpr std::size_t LanguageCodeCapacity = 32;
inline constexpr std::size_t TextCapacity = 512;

void InitLanguages();

// Opens (or shares) the language `code` of the files "<stem>.<CODE>.lng"; falls back to
// the default code's file; none when nothing could be loaded.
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
