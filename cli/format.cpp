// velmora format: date and time texts by the formatting engine, on a virtual clock.
#include "clock/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "cli/engineclock.h"
#include "cli/subcommand.h"
#include "platform/dos/dos.h"

namespace {

// The Clock page's format and line capacities.
constexpr std::size_t FormatCapacity = 64;
constexpr std::size_t LineCapacity = 64;

int RunFormat(std::span<char*> args);
// The registration names RunFormat before its body, hence the declaration above it.
VELMORA_SUBCOMMAND("format", RunFormat, "format [--at T] [--zone M] [--lang CODE] FORMAT...");

int RunFormat(std::span<char*> args) {
  const cli::Subcommand& self = *cli::FindSubcommand("format");
  cli::EngineArgs parsed;
  const char* problem = nullptr;
  if (!cli::ParseEngineArgs(args, parsed, problem)) return cli::UsageError(self, problem);
  if (parsed.operands.empty()) return cli::UsageError(self, "no FORMAT given");

  cli::StartVirtualClock(parsed.clock);
  cli::UseLanguageNames(parsed.language);
  // Read once, so that all the formats show the same moment even if the clock moves on.
  DATETIME now;
  DosGetDateTime(&now);
  for (const char* text : parsed.operands) {
    char format[FormatCapacity] = {};
    // Bytes past the 64th are dropped. A text of 64 bytes or more fills the array and leaves no
    // NUL; a shorter one ends in the zeros set above.
    std::memcpy(format, text, std::min(std::strlen(text), FormatCapacity));
    char line[LineCapacity];
    FormatDateTime(now, format, line);
    // The length is bounded by the array, so a line that fills all 64 bytes without a NUL is
    // written whole.
    std::fwrite(line, 1, ::strnlen(line, LineCapacity), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

}  // namespace
