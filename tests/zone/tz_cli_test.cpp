// velmora tz rule | list | check | posix on the built executable: what each prints, how it
// ends, and its usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::RunOptions;
using testsupport::RunVelmora;

constexpr char ZoneinfoDir[] = "/usr/share/zoneinfo";
// Read field by field against the posix case below: month 3, week -1 and day 0 at 7200 s come out
// as M3.5.0/2:00, the last Sunday of March, and 10,-1,0,10800 as M10.5.0/3:00. The closing 3600 is
// the shift in seconds.
constexpr char Berlin[] = "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600";

// The database under TZDIR, so that no run depends on the caller's environment.
RunOptions WithDatabase() { return {{}, {{"TZDIR", ZoneinfoDir}}}; }

struct Row {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Compared whole, so an empty string here also demands that nothing was printed on stdout.
  std::string out;
  std::string err;  // a part of stderr; empty: stderr is empty
};

// Uses EXPECT throughout, so one failing row does not keep the rows after it from running. The
// status message carries stderr, which usually tells why a run ended otherwise than planned.
void ExpectRun(const Row& row, const RunOptions& options = WithDatabase()) {
  const ProgramRun run = RunVelmora(row.args, options);
  EXPECT_EQ(run.status, row.status) << row.name << "\n" << run.err;
  EXPECT_EQ(run.out, row.out) << row.name;
  if (row.err.empty())
    EXPECT_EQ(run.err, "") << row.name;
  else
    EXPECT_NE(run.err.find(row.err), std::string::npos) << row.name << ": " << run.err;
}

TEST(TzCommand, RuleCheckAndPosix) {
  const std::string berlinFile = std::string(ZoneinfoDir) + "/Europe/Berlin";
  // Status 1 covers both a refusal, with its reason on stderr, and a check that finds differences,
  // which go to stdout, one line a year. In 2027 the last Sunday of March is the 28th and the
  // second Sunday is the 14th, hence the two dates in that line. The last row needs its "--":
  // without it "-1" is a usage error.
  const Row rows[] = {
      {"a zone", {"tz", "rule", "Europe/Berlin"}, 0, std::string(Berlin) + "\n", ""},
      {"a TZif file", {"tz", "rule", "--", berlinFile}, 0, std::string(Berlin) + "\n", ""},
      {"no text",
       {"tz", "rule", "America/Nuuk"},
       1,
       "",
       "America/Nuuk: summer time starts at -1:00"},
      {"unknown zone", {"tz", "rule", "Mars/Olympus"}, 1, "", "Mars/Olympus: no such zone"},
      {"the text agrees",
       {"tz", "check", "--years", "2027-2036", "Europe/Berlin", Berlin},
       0,
       "",
       ""},
      {"the default rules do not",
       {"tz", "check", "--years", "2027-2028", "Europe/Berlin", "CET-1CEST"},
       1,
       "2027\tdatabase: 03-28 2:00 +0100>+0200, 10-31 3:00 +0200>+0100\t"
       "text: 03-14 2:00 +0100>+0200, 11-07 2:00 +0200>+0100\n"
       "2028\tdatabase: 03-26 2:00 +0100>+0200, 10-29 3:00 +0200>+0100\t"
       "text: 03-12 2:00 +0100>+0200, 11-05 2:00 +0200>+0100\n",
       ""},
      {"an invalid text",
       {"tz", "check", "Europe/Berlin", "CET"},
       1,
       "",
       "CET: not a valid TZ text"},
      {"posix", {"tz", "posix", Berlin}, 0, "CET-1EST-2,M3.5.0/2:00,M10.5.0/3:00\n", ""},
      {"posix of an invalid text", {"tz", "posix", "EST"}, 1, "", "EST: not a valid TZ text"},
      {"posix after --",
       {"tz", "posix", "--", "-1"},
       0,
       "STD-1DST-2,M3.2.0/2:00,M11.1.0/2:00\n",
       ""},
  };
  for (const Row& row : rows) ExpectRun(row);
}

TEST(TzCommand, WithoutANameTheHostZone) {
  // The host's zone differs between machines, so no fixed text can be expected. Naming the file
  // /etc/localtime must give what naming nothing gives.
  const ProgramRun host = RunVelmora({"tz", "rule"}, WithDatabase());
  const ProgramRun file = RunVelmora({"tz", "rule", "/etc/localtime"}, WithDatabase());
  // Two runs that fail alike would also agree: the file's own rule must be there.
  ASSERT_EQ(file.status, 0) << file.err;
  // An ASSERT, since the comparison below proves nothing when the file's own output is empty.
  ASSERT_NE(file.out, "");
  EXPECT_EQ(host.status, 0) << host.err;
  EXPECT_EQ(host.out, file.out);
}

// A directory of its own: two zones, a table that is no zone, and the copies that are left out.
TEST(TzCommand, ListsEveryZoneOfTheDirectory) {
  testsupport::TempDir dir("velmora-zoneinfo");
  fs::create_directories(dir.Path() / "Far/Away");
  fs::create_directories(dir.Path() / "right");
  fs::copy_file(std::string(ZoneinfoDir) + "/Europe/Berlin", dir.Path() / "Far/Away/Berlin");
  fs::copy_file(std::string(ZoneinfoDir) + "/America/Nuuk", dir.Path() / "Nuuk");
  // Tokyo is a real zone, so its absence from the expected list shows that the directory "right"
  // is passed over, not that the file failed to load.
  fs::copy_file(std::string(ZoneinfoDir) + "/Asia/Tokyo", dir.Path() / "right/Tokyo");
  fs::copy_file(std::string(ZoneinfoDir) + "/zone.tab", dir.Path() / "zone.tab");
  // Runs without WithDatabase, so the directory comes from --zoneinfo and not from a TZDIR set by
  // the test.
  const ProgramRun run = RunVelmora({"tz", "list", "--zoneinfo", dir.Path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // A zone with no text keeps its line, with "-" in the second column and the reason in the third,
  // and the status stays 0.
  EXPECT_EQ(run.out,
            "Far/Away/Berlin\t" + std::string(Berlin) +
                "\nNuuk\t-\tsummer time starts at -1:00, outside the day (0 to 86399 s)\n");
  // Here TZDIR names the installed database, so the run also shows that --zoneinfo takes
  // precedence over it.
  ExpectRun({"a zone of that directory",
             {"tz", "rule", "--zoneinfo", dir.Path().string(), "Far/Away/Berlin"},
             0,
             std::string(Berlin) + "\n",
             ""});
}

TEST(TzCommand, OutputThatCannotBeWrittenFails) {
  RunOptions toFullDisk = WithDatabase();
  toFullDisk.stdoutTo = RunOptions::Stdout::Full;
  // The arguments are valid, so the failure has to come from writing. command[1], the subcommand,
  // labels a failed check.
  const std::vector<std::vector<std::string>> commands = {
      {"tz", "list"}, {"tz", "rule", "Europe/Berlin"}, {"tz", "posix", "EST5"}};
  for (const auto& command : commands) {
    const ProgramRun run = RunVelmora(command, toFullDisk);
    EXPECT_EQ(run.status, 1) << command[1];
    EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << command[1] << run.err;
  }
}

TEST(TzCommand, UsageErrorsExit64) {
  // Wrong usage ends with 64, apart from the 1 of a refused zone or text. Among the cases are a
  // --zoneinfo without its value, a range that runs backwards, a single year where a range is
  // needed, and "-1" without "--" before it.
  const std::vector<std::vector<std::string>> cases = {
      {"tz"},
      {"tz", "zones"},
      {"tz", "rule", "Europe/Berlin", "Asia/Tokyo"},
      {"tz", "rule", "--zoneinfo"},
      {"tz", "list", "Europe/Berlin"},
      {"tz", "check", "Europe/Berlin"},
      {"tz", "check", "--years", "2030-2027", "Europe/Berlin", Berlin},
      {"tz", "check", "--years", "2027", "Europe/Berlin", Berlin},
      {"tz", "posix"},
      {"tz", "posix", "--zoneinfo", "/tmp", "EST5"},
      {"tz", "posix", "-1"},
  };
  for (const auto& args : cases) {
    const ProgramRun run = RunVelmora(args, WithDatabase());
    // The joined arguments identify the failing case, as these rows have no name.
    std::string words;
    for (const auto& w : args) words += w + " ";
    EXPECT_EQ(run.status, 64) << words;
    EXPECT_EQ(run.out, "") << words;
    EXPECT_NE(run.err.find("usage: velmora tz"), std::string::npos) << words << run.err;
  }
}

}  // namespace
