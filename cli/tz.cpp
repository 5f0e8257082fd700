// velmora tz: Velmora's TZ texts from the host's tz database, checked against it, and as
// POSIX rules for the C library.
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/subcommand.h"
#include "platform/dos/dos.h"
#include "platform/dos/zonedb.h"
#include "zone/rules.h"
#include "zone/tzconvert.h"

namespace {

// Converts tz database zones to Velmora's TZ texts and those texts to POSIX rules, and compares a
// text with a zone. RunTz finds the action by name in a table that also says which options it
// takes, ParseArgs fills a TzArgs accordingly, and the action checks its own operand count.
// Results go to stdout; a refused name or text gives one line on stderr and ExitFailure.
// Conversions are made for the current year, which ThisYear supplies.
int RunTz(std::span<char*> args);
VELMORA_SUBCOMMAND("tz", RunTz,
                   "tz rule [--zoneinfo DIR] [--] [NAME|PATH]\n"
                   "       velmora tz list [--zoneinfo DIR]\n"
                   "       velmora tz check [--zoneinfo DIR] [--years A-B] [--] NAME TZTEXT\n"
                   "       velmora tz posix [--] TZTEXT");

constexpr int ExitFailure = 1;
constexpr int CheckedYearsAhead = 10;
// The rules' calendar, which counts every fourth year a leap year, holds from 1901.
constexpr int FirstCheckedYear = 1901;

const cli::Subcommand& Self() { return *cli::FindSubcommand("tz"); }

int Fail(const std::string& problem) {
  std::fprintf(stderr, "velmora tz: %s\n", problem.c_str());
  return ExitFailure;
}

// "NAME: reason" on stderr, nothing on stdout.
int Refuse(std::string_view name, const std::string& reason) {
  // A string_view need not end with a NUL, so its length is passed as the precision, which printf
  // takes as an int.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), reason.c_str());
  return ExitFailure;
}

int ThisYear() {
  DATETIME now{};
  // Asks the same call as the Clock page's tick, so both take the date from one source.
  DosGetDateTime(&now);
  return now.year;
}

struct TzArgs {
  std::string zoneinfo = platform::DefaultZoneinfoDir();
  std::optional<std::pair<int, int>> years;
  std::vector<const char*> operands;
};

bool ParseYears(const char* text, std::pair<int, int>& years) {
  int from = 0, to = 0;
  char dash = 0, rest = 0;
  // The last %c is there to catch trailing text: "2024-2030" fills three items, "2024-2030x" four
  // and "2024" one, so only 3 passes.
  if (std::sscanf(text, "%d%c%d%c", &from, &dash, &to, &rest) != 3 || dash != '-') return false;
  // Equal years are accepted: 2024-2024 checks a single year.
  if (from < FirstCheckedYear || to < from || to > LastCheckedYear) return false;
  years = {from, to};
  return true;
}

// Options come before the operands; "--" ends them. Gives the problem, or nullptr.
const char* ParseArgs(std::span<char*> args, bool zoneinfo, bool yearRange, TzArgs& out) {
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    const std::string_view word = args[at];
    if (word == "--") {
      ++at;
      break;
    }
    // An option the action does not take falls through to the dash test below, so "tz posix
    // --years 2024-2030" ends as "unknown option".
    if (zoneinfo && word == "--zoneinfo") {
      // The increment moves on to the value, and the loop's own step then passes it. Without a
      // following word it reaches the size and reports the problem.
      if (++at == args.size()) return "--zoneinfo needs a directory";
      out.zoneinfo = args[at];
    } else if (yearRange && word == "--years") {
      std::pair<int, int> years;
      if (++at == args.size() || !ParseYears(args[at], years))
        return "--years needs A-B, two years in order from 1901 to 2099";
      out.years = years;
    } else if (word.size() > 1 && word[0] == '-') {
      return "unknown option";
    } else {
      break;
    }
  }
  // From the first operand on, words are taken as they stand, so a TZTEXT after NAME may begin
  // with a dash without "--" before it.
  for (; at < args.size(); ++at) out.operands.push_back(args[at]);
  return nullptr;
}

int Rule(const TzArgs& args) {
  if (args.operands.size() > 1) return cli::UsageError(Self(), "tz rule takes one NAME or PATH");
  // Without an operand the host's zone file is read directly and --zoneinfo plays no part; a given
  // word is resolved by FindZone in that directory.
  const bool host = args.operands.empty();
  const std::string name = host ? platform::HostZoneFile() : args.operands.front();
  const auto zone = host ? platform::ZoneData::FromFile(name) : FindZone(name, args.zoneinfo);
  if (!zone) return Refuse(name, "no such zone");
  const Conversion conversion = ConvertZone(*zone, ThisYear());
  if (!conversion) return Refuse(name, conversion.reason);
  std::printf("%s\n", conversion.text.c_str());
  return 0;
}

int List(const TzArgs& args) {
  if (!args.operands.empty()) return cli::UsageError(Self(), "tz list takes no operands");
  // Read once, so that the whole listing is made for one year even if it runs across New Year.
  const int year = ThisYear();
  const std::vector<std::string> names = platform::ZoneNames(args.zoneinfo);
  if (names.empty()) return Fail(args.zoneinfo + ": no zones");
  for (const std::string& name : names) {
    const auto zone = platform::ZoneData::Load(name, args.zoneinfo);
    // An unreadable zone gets a reason in place of a text, so it is listed like one without a
    // conversion: name, "-" and the reason, with tabs between.
    const Conversion conversion = zone ? ConvertZone(*zone, year) : Conversion{{}, "not readable"};
    if (conversion)
      std::printf("%s\t%s\n", name.c_str(), conversion.text.c_str());
    else
      std::printf("%s\t-\t%s\n", name.c_str(), conversion.reason.c_str());
  }
  // Zones without a conversion are part of the listing and do not change the status.
  return 0;
}

int Check(const TzArgs& args) {
  if (args.operands.size() != 2) return cli::UsageError(Self(), "tz check takes NAME and TZTEXT");
  const char* name = args.operands[0];
  const char* text = args.operands[1];
  const auto zone = FindZone(name, args.zoneinfo);
  if (!zone) return Refuse(name, "no such zone");
  std::unique_ptr<ZoneRule> rule;
  if (!ParseZone(std::string_view(text), rule)) return Refuse(text, "not a valid TZ text");
  const int year = ThisYear();
  // Without --years the range starts with the current year: in 2025 it is 2025 to 2035.
  const auto [from, to] = args.years.value_or(std::pair{year, year + CheckedYearsAhead});
  const auto differences = CompareWithZone(*rule, *zone, from, to);
  for (const YearDifference& d : differences)
    std::printf("%d\tdatabase: %s\ttext: %s\n", d.year, d.database.c_str(), d.text.c_str());
  // Differences are results and go to stdout, but they also set the status, so a script can test
  // for agreement without reading the lines.
  return differences.empty() ? 0 : ExitFailure;
}

int Posix(const TzArgs& args) {
  if (args.operands.size() != 1) return cli::UsageError(Self(), "tz posix takes one TZTEXT");
  const char* text = args.operands.front();
  // Works from the text and the year alone, without a zone, which is why the table gives this
  // action neither option.
  const Conversion conversion = PosixFromZoneText(std::string_view(text), ThisYear());
  if (!conversion) return Refuse(text, conversion.reason);
  std::printf("%s\n", conversion.text.c_str());
  return 0;
}

struct Action {
  const char* name;
  int (*run)(const TzArgs&);
  // This flag and the next are handed to ParseArgs, which refuses an option whose flag is false.
  bool zoneinfo;
  bool years;
};
// The values follow the order of Action's fields; check alone takes both options. A new action
// needs only a function and a row here, besides its usage line.
constexpr Action Actions[] = {
    {"rule", Rule, true, false},
    {"list", List, true, false},
    {"check", Check, true, true},
    {"posix", Posix, false, false},
};

int RunTz(std::span<char*> args) {
  if (args.empty()) return cli::UsageError(Self(), "rule, list, check or posix?");
  for (const Action& action : Actions) {
    // Names are compared whole, so "tz li" is no short form of list and ends at the usage error
    // below.
    if (std::strcmp(args[0], action.name) != 0) continue;
    TzArgs parsed;
    // The problem is a string literal, so it stays valid after ParseArgs returns; null means that
    // parsed is ready for use.
    if (const char* problem = ParseArgs(args.subspan(1), action.zoneinfo, action.years, parsed))
      return cli::UsageError(Self(), problem);
    // Output that cannot be written is reported for every command alike, by the caller.
    return action.run(parsed);
  }
  return cli::UsageError(Self(), "rule, list, check or posix?");
}

}  // namespace
