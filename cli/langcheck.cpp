// velmora lang-check: what a translator should fix in a language file, one finding a line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "lang/choice.h"
#include "lang/internal.h"
#include "lang/keys.h"
#include "support/files.h"

namespace {

int RunLangCheck(std::span<char*> args);

VELMORA_SUBCOMMAND("lang-check", RunLangCheck, "lang-check PATH...");

// One finding in one of the files is enough for this status; with none it is 0.
constexpr int ExitFindings = 1;
// Lines are read whole up to this length, so that longer ones can be reported.
constexpr std::size_t RawLineCapacity = 64 * 1024;
// Findings about the file as a whole, not about one of its lines.
constexpr unsigned WholeFile = 0;

const cli::Subcommand& Self() { return *cli::FindSubcommand("lang-check"); }

struct Finding {
  unsigned line;
  std::string message;
};

// The offset of the first byte that does not belong to a well-formed UTF-8 character, or
// npos when there is none.
std::size_t FirstInvalidUtf8(std::string_view text) {
  // Each round starts at a lead byte, which gives the length and the top bits of the code. For C3
  // A9 the lead leaves 3, and the second byte makes it (3 << 6) | 0x29 = 0xE9.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // C0 and C1 are left out because they could only encode characters below 0x80, which take
      // one byte. That is why the overlong test below needs no case for length 2.
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      // A continuation byte without a lead, C0, C1, or F5 and above.
      return at;
    }
    // A character cut off by the end of the line is reported at its lead byte.
    if (at + length > text.size()) return at;
    for (std::size_t i = 1; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      if ((c & 0xC0) != 0x80) return at;
      code = (code << 6) | (c & 0x3F);
    }
    // Overlong means that a shorter form exists: E0 80 AF decodes to 0x2F, below the 0x800 where
    // three bytes begin.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The lead F4 can still go past the last code point: F4 90 80 80 gives 0x110000.
    if (overlong || surrogate || code > 0x10FFFF) return at;
    at += length;
  }
  return std::string_view::npos;
}

// The lines of the checked file as the reader sees them, with the checks that need the
// line as it stands in the file.
class CheckedLines final : public lang::LineSource {
 public:
  // Keeps a reference to the caller's list, which must outlive this object and which the caller
  // also adds to.
  CheckedLines(HFILE file, std::vector<Finding>& findings)
      : lines_(file, RawLineCapacity), findings_(findings) {}

  std::string_view Next() override {
    // Counted before the checks, so the first line is reported as 1.
    ++number_;
    const std::string_view line = lines_.Next();
    if (line.size() > lang::LineCapacity)
      Report("line longer than " + std::to_string(lang::LineCapacity) +
             " characters; the rest is not read");
    if (const std::size_t bad = FirstInvalidUtf8(line); bad != std::string_view::npos)
      Report("bytes that are not UTF-8 at column " + std::to_string(bad + 1));
    // The line goes on to the reader even when it was reported, and one line can get both reports.
    return line;
  }

 private:
  void Report(std::string message) { findings_.push_back({number_, std::move(message)}); }

  lang::FileLines lines_;
  std::vector<Finding>& findings_;
  unsigned number_ = 0;
};

struct KeyText {
  unsigned line = 0;  // of the key's first entry
  std::size_t length = 0;
};

bool IsNameKey(const std::string& key) {
  // The null test comes first because a std::string must not be compared with a null pointer.
  const auto same = [&](const char* name) { return name && key == name; };
  return std::any_of(std::begin(lang::DayKeys), std::end(lang::DayKeys), same) ||
         std::any_of(std::begin(lang::MonthKeys), std::end(lang::MonthKeys), same);
}

std::map<std::string, std::size_t> Capacities() {
  std::map<std::string, std::size_t> capacities;
  for (const auto& key : lang::LookedUpKeys) capacities[key.key] = key.capacity;
  return capacities;
}

// The keys every language should have: those Velmora looks up and those of its English file.
std::set<std::string> ReferenceKeys() {
  std::set<std::string> keys;
  for (const auto& key : lang::LookedUpKeys) keys.insert(key.key);
  std::string english;
  // Without a readable English file the check still works, with the looked-up keys alone as
  // reference.
  if (!lang::LanguageFileName(LanguageStem, lang::DefaultLanguageCode, english)) return keys;
  const HFILE file = OpenOldFile(english.c_str(), false);
  if (file == InvalidHandle) return keys;
  lang::FileLines lines(file, lang::LineCapacity);
  lang::ReadEntries(lines, [&](const lang::Entry& entry) {
    if (std::string key = lang::NormalKey(entry.key); !key.empty()) keys.insert(std::move(key));
  });
  CloseFile(file);
  return keys;
}

std::vector<Finding> CheckFile(const char* path, const std::set<std::string>& reference) {
  std::vector<Finding> findings;
  const HFILE file = OpenOldFile(path, false);
  if (file == InvalidHandle) {
    findings.push_back({WholeFile, "cannot be read"});
    return findings;
  }
  const auto capacities = Capacities();
  std::map<std::string, KeyText> texts;
  std::set<std::string> present;
  CheckedLines lines(file, findings);
  lang::ReadEntries(lines, [&](const lang::Entry& entry) {
    const std::string key = lang::NormalKey(entry.key);
    // A key with no normal form is shown as it was written, so the message still names something.
    const std::string shown = key.empty() ? std::string(entry.key) : key;
    if (entry.unclosed)
      findings.push_back({entry.line, "the quoted value of " + shown + " never closes"});
    // Recorded before the look-up test: a key of the English file that Velmora never looks up is
    // then reported once, not as missing as well.
    present.insert(key);
    if (!capacities.contains(key)) {
      findings.push_back({entry.line, "Velmora never looks up the key " + shown});
      return;
    }
    KeyText& text = texts[key];
    if (text.line == 0) text.line = entry.line;
    // Repeated entries add up: values of 30 and 20 bytes count as 50, reported at the first
    // entry's line.
    text.length += entry.value.size();
  });
  CloseFile(file);

  for (const auto& [key, text] : texts) {
    // One byte of the capacity is held back, so a capacity of 64 allows 63 bytes, and exactly 63
    // passes. The look-up cannot fail, since texts holds only keys found in capacities.
    const std::size_t room = capacities.at(key) - 1;
    if (text.length <= room) continue;
    const std::string size = std::to_string(text.length) + " bytes";
    if (IsNameKey(key))
      findings.push_back({text.line, "the name " + key + " has " + size + ", over " +
                                         std::to_string(room)});
    else
      findings.push_back({text.line, "the text of " + key + " has " + size + ", only " +
                                         std::to_string(room) + " fit"});
  }
  for (const auto& key : reference)
    if (!present.contains(key)) findings.push_back({WholeFile, "the key " + key + " is missing"});

  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

int RunLangCheck(std::span<char*> args) {
  // Only the first word can be an option or "--"; later words are paths even if they begin with a
  // dash.
  std::size_t at = 0;
  if (at < args.size() && std::strcmp(args[at], "--") == 0) {
    ++at;
  } else if (at < args.size() && args[at][0] == '-' && args[at][1] != '\0') {
    return cli::UsageError(Self(), "unknown option");
  }
  const std::span<char*> paths = args.subspan(at);
  if (paths.empty()) return cli::UsageError(Self());

  // Comes before ReferenceKeys, which asks for the English file's name. The reference set is then
  // built once and shared by all the paths.
  InitLanguages();
  const std::set<std::string> reference = ReferenceKeys();
  bool any = false;
  for (const char* path : paths) {
    // A file that cannot be read yields a finding like the others, so the remaining paths are
    // still checked.
    for (const Finding& finding : CheckFile(path, reference)) {
      std::printf("%s:%u: %s\n", path, finding.line, finding.message.c_str());
      any = true;
    }
  }
  return any ? ExitFindings : 0;
}

}  // namespace
