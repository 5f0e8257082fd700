// velmora zone: a TZ text parsed and evaluated as the Zone page does, on a virtual clock.
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "cli/engineclock.h"
#include "cli/subcommand.h"
#include "zone/rules.h"
#include "zone/zonelines.h"

namespace {

// Parses one TZ text and prints what the Zone page makes of it: its six lines in a language, or
// name=value lines with --raw. RunZone checks the arguments and starts the virtual clock before
// either printer runs, because both evaluate the rule at the current time. An invalid text still
// gives output, with exit status 1.
int RunZone(std::span<char*> args);
VELMORA_SUBCOMMAND("zone", RunZone, "zone [--at T] [--zone M] [--raw] [--lang CODE] TZTEXT");

void PrintChange(const char* name, const ChangeRule& change) {
  std::printf("%s=%d,%d,%d,%d\n", name, change.month, change.week, change.day, change.time);
}

// The rule and its evaluation, one "name=value" line each, names always English.
int PrintRaw(std::string_view text) {
  // Chosen before DescribeZone fills the texts, so that the names in them come out in English.
  cli::UseEnglishNames();
  ZoneView view;  // parsed as the page does
  // A reference, because the parse below works on the view after this line; a raw pointer taken
  // here could miss the rule it puts in place.
  const std::unique_ptr<ZoneRule>& rule = view.rule;
  std::unique_ptr<SummerInfo> summer;
  char offset[TextCapacity] = "";
  char start[TextCapacity] = "";
  char end[TextCapacity] = "";
  const bool valid = ParseZoneText(view, text);
  // Called for an invalid text as well, since the offset line is printed in both cases.
  DescribeZone(rule.get(), summer, offset, start, end);
  // The rule and summer are dereferenced only past this return, so they need not be set for an
  // invalid text.
  if (!valid) {
    std::printf("valid=0\noffset=%s\n", offset);
    return 1;
  }
  std::printf("valid=1\nbaseOffset=%d\nshift=%d\n", rule->baseOffset, rule->shift);
  PrintChange("start", rule->start);
  PrintChange("end", rule->end);
  std::printf("offset=%s\nnoSummerTime=%d\nsummerNow=%d\n", offset, summer->noSummerTime ? 1 : 0,
              summer->summerNow ? 1 : 0);
  // Without summer time there is no next change, so the output ends with summerNow.
  if (!summer->noSummerTime) {
    const Countdown countdown = TimeToNextChange(*summer);
    std::printf("nextStart=%s\nnextEnd=%s\ncountdown=%u %s\n", start, end, countdown.amount,
                CountdownUnitWords[countdown.unit]);
  }
  return 0;
}

// The Zone page's six lines in the language's texts.
int PrintLines(std::string_view text, const char* language) {
  const LangHandle handle = cli::UseLanguageNames(language);
  ZoneView view;
  // The result is not taken here because the view keeps it in valid, which decides the exit
  // status. The two calls below read the view and so must follow the parse.
  ParseZoneText(view, text);
  WriteErrorLine(view, handle);
  RefreshZoneLines(view, handle);
  // This order is the order of output. strnlen stops at the array's end, so a line that fills its
  // array without a NUL is still read within bounds.
  for (const ZoneLine* line : {&view.tzError, &view.yourZone, &view.youAreOn, &view.summerStarts,
                               &view.summerEnds, &view.nextChange})
    std::printf("%.*s\n", static_cast<int>(::strnlen(line->data(), line->size())), line->data());
  return view.valid ? 0 : 1;
}

int RunZone(std::span<char*> args) {
  const cli::Subcommand& self = *cli::FindSubcommand("zone");
  cli::EngineArgs parsed;
  bool raw = false;
  const char* problem = nullptr;
  if (!cli::ParseEngineArgs(args, parsed, problem, "--raw", &raw))
    return cli::UsageError(self, problem);
  if (parsed.operands.empty()) return cli::UsageError(self, "no TZTEXT given");
  if (parsed.operands.size() > 1) return cli::UsageError(self, "one TZTEXT only");

  cli::StartVirtualClock(parsed.clock);
  const char* text = parsed.operands.front();
  // The language matters only for the page's lines, as raw output has fixed names.
  return raw ? PrintRaw(text) : PrintLines(text, parsed.language);
}

}  // namespace
