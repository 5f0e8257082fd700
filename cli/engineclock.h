// What the format and zone subcommands share: their command line (--at, --zone, --lang and
// the operands), the virtual clock they run on, and the day and month names they show.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lang/language.h"
#include "platform/dos/os2def.h"
#include "platform/dos/timesource.h"

namespace cli {

struct ClockOptions {
  std::optional<platform::WallTime> at;  // default: the host's local time now
  std::optional<SHORT> zone;             // default: -1 with --at, else the host's offset
};

inline constexpr const char DefaultLanguageCode[] = "EN";

struct EngineArgs {
  ClockOptions clock;
  const char* language = DefaultLanguageCode;
  std::vector<const char*> operands;  // in order; everything after "--" is one
};

// Reads --at T, --zone MINUTES, --lang CODE and the operands; `flag` (when given) is one
// more option without a value, which sets *flagSet. False on a usage error, with problem
// saying what was wrong.
bool ParseEngineArgs(std::span<char*> args, EngineArgs& parsed, const char*& problem,
                     std::string_view flag = {}, bool* flagSet = nullptr);

// Installs a virtual clock at the options' time and zone; the host clock is never set.
void StartVirtualClock(const ClockOptions& options);

// "Sun".."Sat" and "Jan".."Dec" into the formatting engine's tables.
void UseEnglishNames();

// Opens the language (its file, else the default language's file) and takes its day and
// month names; when neither file can be loaded the names stay English and the result is
// none, so every look-up gives its fallback.
LangHandle UseLanguageNames(const char* code);

}  // namespace cli
