// Output that cannot be written is a failure for every command: to a full disk or to a
// closed stdout, each exits 1 and says "cannot write the output".
#include <gtest/gtest.h>

#include <filesystem>
#include <source_location>
#include <string>
#include <vector>

#include "platform/inidata/inidata.h"
#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

using testsupport::ProgramRun;
using testsupport::RunOptions;
using testsupport::RunVelmora;

// Runs a table of commands first into a pipe, to prove that they print something, then with a full
// and a closed stdout, where status 1 and the error text are expected. The fixture holds a
// temporary directory, and Run puts its paths into the arguments before starting the program. A
// second test compares a large settings file byte for byte around a run with stdout closed.
struct OutputCase {
  const char* what;
  std::vector<std::string> args;
  const char* prefix;  // how the message starts
};

const OutputCase Commands[] = {
    {"format", {"format", "--at", "2024-01-01T10:00", "yyyy-mm-dd"}, "velmora format: "},
    {"zone", {"zone", "--at", "2024-01-15T12:00", "EST5EDT"}, "velmora zone: "},
    {"zone --raw", {"zone", "--raw", "--at", "2024-01-15T12:00", "EST5EDT"}, "velmora zone: "},
    {"text", {"text", "About.1"}, "velmora text: "},
    {"lang-check with findings", {"lang-check", "%BAD"}, "velmora lang-check: "},
    {"settings list", {"settings", "--file", "%INI", "list"}, "velmora settings: "},
    {"--version", {"--version"}, "velmora: "},
    {"--help", {"--help"}, "velmora: "},
};

class CommandOutput : public ::testing::Test {
 protected:
  CommandOutput() {
    testsupport::WriteBytes(dir_.Path() / "bad.lng", "NoSuchKey text\n");
  }

  const std::filesystem::path& Directory() const { return dir_.Path(); }

  // Only an argument that is exactly %BAD or %INI is replaced; one that merely contains it is
  // passed on as it stands.
  ProgramRun Run(const OutputCase& row, RunOptions::Stdout to) {
    std::vector<std::string> args;
    for (const auto& arg : row.args)
      args.push_back(arg == "%BAD"   ? (dir_.Path() / "bad.lng").string()
                     : arg == "%INI" ? (dir_.Path() / "Velmora.INI").string()
                                     : arg);
    RunOptions options;
    options.directory = dir_.Path();
    options.stdoutTo = to;
    return RunVelmora(args, options);
  }

  // The default argument is evaluated where Check is called, so the trace names the caller's line.
  void Check(const OutputCase& row, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.what << " (line " << at.line() << ")");
    const ProgramRun written = Run(row, RunOptions::Stdout::Pipe);
    // Without output there would be no write to fail. The assertion leaves only Check, so the
    // later rows still run.
    ASSERT_FALSE(written.out.empty()) << "the command has output to lose";
    for (const auto to : {RunOptions::Stdout::Full, RunOptions::Stdout::Closed}) {
      SCOPED_TRACE(to == RunOptions::Stdout::Full ? "to a full disk" : "to a closed stdout");
      const ProgramRun run = Run(row, to);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find(std::string(row.prefix) + "cannot write the output\n"),
                std::string::npos)
          << run.err;
    }
  }

 private:
  testsupport::TempDir dir_{"velmora-output"};
};

TEST_F(CommandOutput, EveryCommandReportsOutputItCannotWrite) {
  ASSERT_TRUE(std::filesystem::exists(VELMORA_BIN_DIR "/velmora")) << "velmora is not built";
  // settings list needs entries to show.
  ASSERT_EQ(Run({"set", {"settings", "--file", "%INI", "set", "App", "Key", "v"}, ""},
                RunOptions::Stdout::Pipe)
                .status,
            0);
  for (const auto& row : Commands) Check(row);
}

// A closed stdout must not become the number of a file the command opens: a listing longer
// than stdout's buffer would go into the settings file itself while it is open.
TEST_F(CommandOutput, AClosedStdoutIsNotTakenByAFile) {
  const std::string file = (Directory() / "Velmora.INI").string();
  std::string listing;
  HINI ini = INIData_CreateINIFile(file.c_str());
  ASSERT_TRUE(INIData_INIValid(ini));
  // Keys run from Key1000 to Key1199, all of one width, so their numeric and alphabetical orders
  // agree. A listed line is 3 + 1 + 7 + 1 + 60 + 1 = 73 bytes, 14600 for the 200 entries.
  for (int i = 0; i < 200; ++i) {
    const std::string key = "Key" + std::to_string(1000 + i);
    const std::string value(60, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(INIData_INIPut(ini, "App", key.c_str(), value.c_str(), value.size() + 1));
    listing += "App\t" + key + "\t" + value + "\n";
  }
  // Closed before the bytes are read, so the copy is of the finished file that the command will
  // open.
  INIData_CloseINIFile(ini);
  const std::string before = testsupport::ReadBytes(file);

  const OutputCase list = {"settings list", {"settings", "--file", "%INI", "list"}, ""};
  EXPECT_EQ(Run(list, RunOptions::Stdout::Closed).status, 1);
  // Compared inside EXPECT_TRUE so that a failure does not print both files in full.
  EXPECT_TRUE(testsupport::ReadBytes(file) == before) << "the settings file is as it was";
  EXPECT_EQ(Run(list, RunOptions::Stdout::Pipe).out, listing);
}

}  // namespace
