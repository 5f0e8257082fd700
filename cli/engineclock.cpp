// The virtual clock of the format and zone subcommands and their shared command line.
#include "cli/engineclock.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "clock/format.h"
#include "lang/choice.h"
#include "platform/dos/dos.h"

namespace cli {
namespace {

// The number must fill the whole text: "600x" fails because the conversion stops at the x, and an
// empty text or a leading "+" fails too. On failure minutes keeps its old value.
bool ParseMinutes(std::string_view text, SHORT& minutes) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Checked while the value is still an int: 40000 would turn into -25536 in the cast to SHORT.
  if (value < INT16_MIN || value > INT16_MAX) return false;
  minutes = static_cast<SHORT>(value);
  return true;
}

// Zeroes the entry first, because the name is copied without its NUL. The name must be shorter
// than the entry; its length is not checked here.
void CopyName(const char* name, NameText& entry) {
  std::memset(entry, 0, sizeof entry);
  std::memcpy(entry, name, std::strlen(name));
}

// NotMine leaves next where it was, so the caller can try the same word as something else.
enum class OptionTaken { Yes, NotMine, Bad };

// Takes "--at T" or "--zone MINUTES" at args[next] and moves next past it. On Bad, problem
// says what was wrong.
OptionTaken TakeClockOption(std::span<char*> args, std::size_t& next, ClockOptions& options,
                            const char*& problem) {
  const std::string_view option = args[next];
  if (option != "--at" && option != "--zone") return OptionTaken::NotMine;
  if (next + 1 >= args.size()) {
    problem = option == "--at" ? "--at needs a time" : "--zone needs a number of minutes";
    return OptionTaken::Bad;
  }
  const char* value = args[next + 1];
  next += 2;
  if (option == "--at") {
    platform::WallTime at;
    if (!platform::ParseWallTime(value, &at)) {
      problem = "--at takes a clock time YYYY-MM-DDTHH:MM[:SS]";
      return OptionTaken::Bad;
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    options.at = at;
  } else {
    SHORT zone = 0;
    if (!ParseMinutes(value, zone)) {
      problem = "--zone takes minutes west of Greenwich, -32768 to 32767";
      return OptionTaken::Bad;
    }
    options.zone = zone;
  }
  return OptionTaken::Yes;
}

}  // namespace

bool ParseEngineArgs(std::span<char*> args, EngineArgs& parsed, const char*& problem,
                     std::string_view flag, bool* flagSet) {
  for (std::size_t next = 0; next < args.size();) {
    const std::string_view word = args[next];
    if (word == "--") {
      // Everything after "--" is an operand, even "--at" or a word equal to the flag.
      for (++next; next < args.size(); ++next) parsed.operands.push_back(args[next]);
      break;
    }
    switch (TakeClockOption(args, next, parsed.clock, problem)) {
      case OptionTaken::Yes:
        // Goes on with the enclosing loop; next is already past the option and its value.
        continue;
      case OptionTaken::Bad:
        return false;
      case OptionTaken::NotMine:
        break;
    }
    // A caller that gives a flag must give flagSet as well, since it is written without a null
    // test.
    if (!flag.empty() && word == flag) {
      *flagSet = true;
      ++next;
    } else if (word == "--lang") {
      if (next + 1 >= args.size()) {
        problem = "--lang needs a language code";
        return false;
      }
      parsed.language = args[next + 1];
      next += 2;
    } else if (word.size() > 1 && word[0] == '-') {
      problem = "unknown option";
      return false;
    } else {
      // An empty word and a lone "-" count as operands, because the option test above asks for
      // more than one character.
      parsed.operands.push_back(args[next++]);
    }
  }
  return true;
}

void StartVirtualClock(const ClockOptions& options) {
  // host refers to the source in use now, so its time and zone are read before InstallTimeSource
  // replaces it and must not be read through it afterwards.
  const platform::TimeSource& host = platform::CurrentTimeSource();
  const platform::WallTime start = options.at ? *options.at : host.Now();
  // The test is for presence, not value: "--zone 0" is kept as 0. "--at" alone gives -1, and
  // neither option gives the host's zone.
  const SHORT zone = options.zone ? *options.zone : options.at ? SHORT{-1} : host.InitialZone();
  platform::InstallTimeSource(platform::MakeVirtualClock(start));
  // The new clock is read back so that only its zone changes. This must follow the installation,
  // or the write would go to the previous source.
  DATETIME dt;
  DosGetDateTime(&dt);
  dt.timezone = zone;
  DosSetDateTime(&dt);
}

void UseEnglishNames() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 7; ++i) CopyName(days[i], DayNames[i]);
  // Months are numbered from 1 in this table: "Jan" goes to index 1 and index 0 is left alone.
  for (int i = 0; i < 12; ++i) CopyName(months[i], MonthNames[i + 1]);
}

LangHandle UseLanguageNames(const char* code) {
  // The English names go in first, so they remain when no language can be opened.
  UseEnglishNames();
  InitLanguages();
  const LangHandle handle = OpenLanguage(LanguageStem, code);
  if (handle != nullptr) {
    LoadDayNames(handle);
    LoadMonthNames(handle);
  }
  return handle;
}

}  // namespace cli
