// velmora format: the command-line contract, run on the built executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/run.h"

namespace {

using testsupport::ProgramRun;
using testsupport::RunVelmora;

// Zones count in minutes west of Greenwich, so -600 is ten hours east and prints as +10:00. Two
// format arguments give two lines, in the order they were named.
TEST(FormatCommand, PrintsEachFormatOnItsOwnLine) {
  const ProgramRun run = RunVelmora({"format", "--at", "2000-01-01T10:00", "--zone", "-600",
                                     "ddd, dd-mmm-yyyy zz:zz", "HH:MM and SS seconds"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Sat, 01-Jan-2000 +10:00\n10:00 and 00 seconds\n");
}

// Each row runs the executable once and compares the whole output, final newline included. Without
// a zone the code zz gives no text, so "[zz]SS" leaves empty brackets before the seconds.
TEST(FormatCommand, ClockOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The two 64-byte rows work out like this: "dd" and 62 letters x fill the limit, so yyyy behind
  // them never counts. 64 letters z are 32 zone codes; the first gives "+10" and the other 31 give
  // "00" each, 65 characters in all, of which the last is cut.
  const Case cases[] = {
      {"--at without --zone has no zone",
       {"format", "--at", "2024-03-15T23:59:58", "[zz]SS"},
       "[]58\n"},
      {"options after a format", {"format", "dd.mm.yy", "--at", "2024-02-29T00:00"}, "29.02.24\n"},
      {"-- lets a format begin with '-'",
       {"format", "--at", "2024-03-15T00:00", "--", "-dd-"},
       "-15-\n"},
      {"the format is cut to 64 bytes",
       {"format", "--at", "2024-03-15T00:00", "dd" + std::string(62, 'x') + "yyyy"},
       "15" + std::string(62, 'x') + "\n"},
      {"the line holds 64 bytes",
       {"format", "--at", "2024-03-15T00:00", "--zone", "-600", std::string(64, 'z')},
       "+10" + std::string(61, '0') + "\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunVelmora(c.args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

// A usage error must leave standard output empty and explain itself on standard error, so that a
// script never takes an error text for a formatted date. 40000 is refused because the zone is a
// signed 16-bit number, whose largest value is 32767.
TEST(FormatCommand, UsageErrorsExit64) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no format", {"format", "--at", "2024-03-15T00:00"}},
      {"a date that does not exist", {"format", "--at", "2023-02-29T10:00", "dd"}},
      {"a time that does not exist", {"format", "--at", "2024-03-15T24:00", "dd"}},
      {"--at without its time", {"format", "dd", "--at"}},
      {"--zone that is no number", {"format", "--zone", "east", "dd"}},
      {"--zone beyond the zone field", {"format", "--zone", "40000", "dd"}},
      {"--lang without its code", {"format", "dd", "--lang"}},
      {"unknown option", {"format", "--utc", "dd"}},
      {"format beginning with '-' without --", {"format", "-dd-"}},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunVelmora(c.args);
    EXPECT_EQ(run.status, 64) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find("usage: velmora format"), std::string::npos)
        << c.name << ": " << run.err;
  }
}

}  // namespace

namespace {

TEST(FormatCommand, NamesComeFromTheLanguage) {
  const auto names = [](const char* code) {
    std::vector<std::string> args = {"format", "--at", "2024-10-06T00:00", "ddd mmm"};
    // The option goes in directly behind the "format" word, ahead of the format text; a null code
    // leaves the option out and so tests the default.
    if (code != nullptr) args.insert(args.begin() + 1, {"--lang", code});
    return RunVelmora(args).out;
  };
  EXPECT_EQ(names(nullptr), "Sun Oct\n");
  EXPECT_EQ(names("en"), "Sun Oct\n");
  EXPECT_EQ(names("qq"), "Sun Oct\n") << "a code without a file falls back to English";
  // The German names are not spelled out here; the test asks only that they differ from the
  // English ones.
  const std::string german = names("de");
  EXPECT_NE(german, "Sun Oct\n");
  EXPECT_NE(german, "\n") << "the names are not empty";
}

}  // namespace
