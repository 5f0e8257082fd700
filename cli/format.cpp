// velmora format: date and time texts by the formatting engine, on a virtual clock.
#include "clock/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "cli/engineclock.h"
#include "cli/subcommand.h"
#include "platform/dos/dos.h"

namespace {

// The Clock page's format and line capacities.
constexpr std::size_t FormatCapacity = 64;
constexpr std::size_t LineCapacity = 64;

int RunFormat(std::span<char*> args);
VELMORA_SUBCOMMAND("format", RunFormat, "format [--at T] [--zone M] [--lang CODE] FORMAT...");

int RunFormat(std::span<char*> args) {
  const cli::Subcommand& self = *cli::FindSubcommand("format");
  cli::ClockOptions clock;
  const char* language = cli::DefaultLanguageCode;
  std::vector<const char*> formats;
  for (std::size_t next = 0; next < args.size();) {
    const std::string_view word = args[next];
    if (word == "--") {
      for (++next; next < args.size(); ++next) formats.push_back(args[next]);
      break;
    }
    const char* problem = nullptr;
    switch (cli::TakeClockOption(args, next, clock, problem)) {
      case cli::OptionTaken::Yes:
        continue;
      case cli::OptionTaken::Bad:
        return cli::UsageError(self, problem);
      case cli::OptionTaken::NotMine:
        break;
    }
    if (word == "--lang") {
      if (next + 1 >= args.size()) return cli::UsageError(self, "--lang needs a language code");
      language = args[next + 1];
      next += 2;
    } else if (word.size() > 1 && word[0] == '-') {
      return cli::UsageError(self, "unknown option");
    } else {
      formats.push_back(args[next++]);
    }
  }
  if (formats.empty()) return cli::UsageError(self, "no FORMAT given");

  cli::StartVirtualClock(clock);
  cli::UseLanguageNames(language);
  DATETIME now;
  DosGetDateTime(&now);
  for (const char* text : formats) {
    char format[FormatCapacity] = {};
    std::memcpy(format, text, std::min(std::strlen(text), FormatCapacity));
    char line[LineCapacity];
    FormatDateTime(now, format, line);
    std::fwrite(line, 1, ::strnlen(line, LineCapacity), stdout);
    std::fputc('\n', stdout);
  }
  return 0;
}

}  // namespace
