// velmora zone: the raw lines, the page's lines and the usage errors, on the built executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/run.h"

namespace {

using testsupport::ProgramRun;
using testsupport::RunVelmora;

// After the names and the offset come month, week, weekday and seconds of the day for the start,
// the same four for the end, and the shift in seconds. Here 10,1,0,7200 starts summer time on the
// first Sunday of October at 02:00, and 4,1,0,10800 ends it on the first Sunday of April at 03:00.
constexpr char Aest[] = "AEST-10AEDT,10,1,0,7200,4,1,0,10800,3600";

TEST(ZoneCommand, RawLinesOfASouthernSummer) {
  const ProgramRun run = RunVelmora({"zone", "--raw", "--at", "2024-01-15T12:00", Aest});
  EXPECT_EQ(run.status, 0) << run.err;
  // The offsets count minutes west of UTC, so -10 hours is baseOffset=-600; the shift takes off 60
  // more, and -660 is printed as +1100. From 15 January 12:00 to 7 April 03:00 is 82 days 15
  // hours, shown as 83 days.
  EXPECT_EQ(run.out,
            "valid=1\n"
            "baseOffset=-600\n"
            "shift=60\n"
            "start=10,1,0,7200\n"
            "end=4,1,0,10800\n"
            "offset=+1100\n"
            "noSummerTime=0\n"
            "summerNow=1\n"
            "nextStart=Sun, 2024-Oct-06\n"
            "nextEnd=Sun, 2024-Apr-07\n"
            "countdown=83 days\n");
}

TEST(ZoneCommand, RawLinesOfOtherTexts) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // A text the rules refuse gives status 1 and still prints two lines on stdout; a usage error
    // gives 64 and prints none there.
    int status;
    std::string out;
  };
  // A start equal to the end means no summer time, so the output stops after summerNow. The text
  // "-1" has neither names nor a rule; it gets the rule 3,2,0,7200 to 11,1,0,7200, and the 54 days
  // 14 hours to go are shown as 55 days.
  const Case cases[] = {
      {"invalid text", {"zone", "--raw", "EST"}, 1, "valid=0\noffset=??\n"},
      // The Zone page refuses these: a control character would break the CONFIG.SYS line.
      {"a tab inside the text", {"zone", "--raw", "EST5EDT\tX"}, 1, "valid=0\noffset=??\n"},
      {"a line end inside the text", {"zone", "--raw", "EST5EDT\nSET X=1"}, 1,
       "valid=0\noffset=??\n"},
      {"a delete character at the end", {"zone", "--raw", "EST5\x7F"}, 1,
       "valid=0\noffset=??\n"},
      {"no summer time",
       {"zone", "--raw", "--at", "2024-06-01T12:00", "X-1,3,-1,0,7200,3,-1,0,7200,3600"},
       0,
       "valid=1\nbaseOffset=-60\nshift=60\nstart=3,-1,0,7200\nend=3,-1,0,7200\n"
       "offset=+0100\nnoSummerTime=1\nsummerNow=0\n"},
      {"-- lets a text begin with '-'",
       {"zone", "--at", "2024-01-15T12:00:00", "--raw", "--", "-1"},
       0,
       "valid=1\nbaseOffset=-60\nshift=60\nstart=3,2,0,7200\nend=11,1,0,7200\n"
       "offset=+0100\nnoSummerTime=0\nsummerNow=0\nnextStart=Sun, 2024-Mar-10\n"
       "nextEnd=Sun, 2024-Nov-03\ncountdown=55 days\n"},
      {"countdown in seconds",
       {"zone", "--raw", "--at", "2024-03-10T01:59:00", "EST5EDT"},
       0,
       "valid=1\nbaseOffset=300\nshift=60\nstart=3,2,0,7200\nend=11,1,0,7200\n"
       "offset=-0500\nnoSummerTime=0\nsummerNow=0\nnextStart=Sun, 2024-Mar-10\n"
       "nextEnd=Sun, 2024-Nov-03\ncountdown=60 seconds\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunVelmora(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last line end is dropped and empty lines are kept, which the page test needs to
  // find the empty error line at index 0.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(ZoneCommand, PageLinesInTheLanguage) {
  const ProgramRun english = RunVelmora({"zone", "--at", "2024-01-15T12:00", Aest});
  EXPECT_EQ(english.status, 0) << english.err;
  const std::vector<std::string> lines = SplitLines(english.out);
  // The indexes below need six lines, so a wrong count ends the test here.
  ASSERT_EQ(lines.size(), 6u) << english.out;
  EXPECT_EQ(lines[0], "") << "no error line for a valid text";
  EXPECT_NE(lines[1].find("+1100"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("Sun, 2024-Oct-06"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("Sun, 2024-Apr-07"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("83"), std::string::npos) << lines[5];

  const ProgramRun unknown = RunVelmora({"zone", "--lang", "qq", "--at", "2024-01-15T12:00", Aest});
  EXPECT_EQ(unknown.out, english.out) << "a code without a file falls back to English";
  // The German words are left open; the output must have six lines and differ from the English
  // one.
  const ProgramRun german = RunVelmora({"zone", "--lang", "de", "--at", "2024-01-15T12:00", Aest});
  EXPECT_EQ(SplitLines(german.out).size(), 6u);
  EXPECT_NE(german.out, english.out);

  for (const char* text : {"EST", "EST5EDT\tX"}) {
    SCOPED_TRACE(text);
    const ProgramRun invalid = RunVelmora({"zone", text});
    EXPECT_EQ(invalid.status, 1);
    const std::vector<std::string> invalidLines = SplitLines(invalid.out);
    ASSERT_EQ(invalidLines.size(), 6u) << invalid.out;
    EXPECT_NE(invalidLines[0], "") << "the error line";
    EXPECT_NE(invalidLines[1].find("??"), std::string::npos);
    EXPECT_EQ(invalidLines[3] + invalidLines[4] + invalidLines[5], "");
  }
}

TEST(ZoneCommand, UsageErrorsExit64) {
  // Besides missing texts and option values, the rows hold two texts at once, month 13, an option
  // the command refuses, and "-1", which without a preceding "--" is taken as an option and not as
  // a zone.
  const std::vector<std::vector<std::string>> cases = {
      {"zone"},
      {"zone", "--raw"},
      {"zone", "EST5", "CET-1"},
      {"zone", "--at", "2024-13-01T00:00", "EST5"},
      {"zone", "EST5", "--at"},
      {"zone", "--lang"},
      {"zone", "--utc", "EST5"},
      {"zone", "-1"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = RunVelmora(args);
    std::string words;
    for (const auto& w : args) words += w + " ";
    EXPECT_EQ(run.status, 64) << words;
    EXPECT_EQ(run.out, "") << words;
    EXPECT_NE(run.err.find("usage: velmora zone"), std::string::npos) << words << run.err;
  }
}

}  // namespace
