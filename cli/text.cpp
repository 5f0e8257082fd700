// velmora text: one looked-up text of a language, with its parameters filled in.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "cli/subcommand.h"
#include "lang/internal.h"
#include "lang/language.h"

namespace {

// Looks up one text in an installed language or a given file and prints it with its parameters
// filled in. Options and words are checked before a language is loaded. A line is printed whether
// or not the key was found, and the exit status tells the two apart.
int RunText(std::span<char*> args);

VELMORA_SUBCOMMAND("text", RunText, "text [--lang CODE | --file PATH] KEY [A [B [N]]]");

constexpr int ExitMissingKey = 1;
constexpr char Stem[] = "Velmora";

const cli::Subcommand& Self() { return *cli::FindSubcommand("text"); }

// An unsigned 32-bit number in decimal, nothing else.
bool ParseNumber(const char* text, ULONG& number) {
  // strtoull would skip blanks and accept a sign, turning "-1" into a huge value, so the first
  // character must be a digit.
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // Overflow shows in errno, hence the reset above. 4294967296 fits the wider type and is stopped
  // by the last test.
  if (errno != 0 || *end != '\0' || value > std::numeric_limits<ULONG>::max()) return false;
  number = static_cast<ULONG>(value);
  return true;
}

int RunText(std::span<char*> args) {
  const char* code = nullptr;
  const char* file = nullptr;
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    const char* word = args[at];
    if (std::strcmp(word, "--") == 0) {
      ++at;
      break;
    }
    const bool lang = std::strcmp(word, "--lang") == 0;
    if (!lang && std::strcmp(word, "--file") != 0) {
      if (word[0] == '-' && word[1] != '\0') return cli::UsageError(Self(), "unknown option");
      break;
    }
    if (at + 1 == args.size()) return cli::UsageError(Self(), "the option needs a value");
    // Both variables are tested, so a repeated --lang is refused too.
    if (code || file) return cli::UsageError(Self(), "give one of --lang and --file");
    (lang ? code : file) = args[++at];
  }
  const std::span<char*> words = args.subspan(at);
  if (words.empty() || words.size() > 4) return cli::UsageError(Self());
  ULONG number = 0;
  if (words.size() == 4 && !ParseNumber(words[3], number))
    return cli::UsageError(Self(), "N must be an unsigned 32-bit number");

  InitLanguages();
  LangHandle handle = nullptr;
  // Declared outside the branch because handle only borrows from it; the table must live until
  // ExpandText is done.
  lang::TextTable loaded;
  if (file) {
    loaded = lang::LoadLanguageFile(file);
    handle = loaded.get();
    // Only a message: the exit status still comes from ExpandText.
    if (!handle) std::fprintf(stderr, "velmora text: %s: no entries read\n", file);
  } else {
    handle = OpenLanguage(Stem, code ? code : lang::DefaultLanguageCode);
    if (!handle) std::fprintf(stderr, "velmora text: no language file for %s\n", code ? code : "EN");
  }

  char result[TextCapacity];
  const bool found = ExpandText(handle, words[0], words.size() > 1 ? words[1] : "",
                                words.size() > 2 ? words[2] : "", number, result);
  std::printf("%s\n", result);
  // Only a handle from OpenLanguage is closed here; a table read from a file is left to loaded.
  if (!file) CloseLanguage(handle);
  return found ? 0 : ExitMissingKey;
}

}  // namespace
