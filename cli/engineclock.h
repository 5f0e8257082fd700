// What the format and zone subcommands share: the --at and --zone options, the virtual
// clock they run on, and the day and month names of the language they show.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "lang/language.h"
#include "platform/dos/os2def.h"
#include "platform/dos/timesource.h"

namespace cli {

struct ClockOptions {
  std::optional<platform::WallTime> at;  // default: the host's local time now
  std::optional<SHORT> zone;             // default: -1 with --at, else the host's offset
};

enum class OptionTaken { Yes, NotMine, Bad };

// Takes "--at T" or "--zone MINUTES" at args[next] and moves next past it. On Bad, problem
// says what was wrong.
OptionTaken TakeClockOption(std::span<char*> args, std::size_t& next, ClockOptions& options,
                            const char*& problem);

// Installs a virtual clock at the options' time and zone; the host clock is never set.
void StartVirtualClock(const ClockOptions& options);

// "Sun".."Sat" and "Jan".."Dec" into the formatting engine's tables.
void UseEnglishNames();

inline constexpr const char DefaultLanguageCode[] = "EN";

// Opens the language (its file, else the default language's file) and takes its day and
// month names; when neither file can be loaded the names stay English and the result is
// none, so every look-up gives its fallback.
LangHandle UseLanguageNames(const char* code);

}  // namespace cli
