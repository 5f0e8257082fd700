// velmora configsys: exit codes, what it touches, and its one-line reasons.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <source_location>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::ReadBytes;
using filetest::WriteHost;
using testsupport::ScopedEnv;

struct Outcome {
  int exit = -1;
  std::string errors;
};

// Runs the subcommand in a child process, so that its environment changes stay there.
Outcome RunCommand(std::vector<std::string> words, const filetest::fs::path& errorFile) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    const auto* command = cli::FindSubcommand("configsys");
    _exit(command != nullptr ? command->run(args) : 99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(errorFile)};
}

struct CliCase {
  const char* what;
  std::vector<std::string> args;  // "%C" and "%D" stand for the two drive directories
  int exit;
  const char* configSys;  // afterwards
};

class ConfigSysCliTest : public DriveTest {
 protected:
  ConfigSysCliTest() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

  void Check(const CliCase& row, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << row.what);
    WriteHost(C() / "CONFIG.SYS", "SET TZ=EST5\n");
    std::vector<std::string> args;
    for (const auto& arg : row.args)
      args.push_back(arg == "%C" ? C().string() : arg == "%D" ? D().string() : arg);
    const Outcome outcome = RunCommand(args, Root() / "stderr.txt");
    EXPECT_EQ(outcome.exit, row.exit) << outcome.errors;
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), row.configSys);
    if (row.exit == 0) {
      EXPECT_EQ(outcome.errors, "");
    } else {
      EXPECT_FALSE(outcome.errors.empty());
    }
    if (row.exit == 1 || row.exit == 2) {
      EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1)
          << "one line: " << outcome.errors;
    }
    filetest::fs::remove(C() / "CONFIG.BAK");
  }

 private:
  ScopedEnv bootDrive_;
};

TEST_F(ConfigSysCliTest, ExitCodes) {
  const char* unchanged = "SET TZ=EST5\n";
  const CliCase rows[] = {
      {"a valid text on the mapped boot drive", {"--drive", "%C", "CET-1CEST"}, 0,
       "SET TZ=CET-1CEST\r\n"},
      {"the boot drive as configured", {"EST5EDT"}, 0, "SET TZ=EST5EDT\r\n"},
      {"a text that starts with a dash after --", {"--", "-1"}, 0, "SET TZ=-1\r\n"},
      {"an invalid text", {"--drive", "%C", "EST"}, 1, unchanged},
      {"a control character", {"--drive", "%C", "EST5\nSET X=1"}, 1, unchanged},
      {"no CONFIG.SYS on the drive", {"--drive", "%D", "CET-1CEST"}, 2, unchanged},
      {"no text", {}, cli::ExitUsage, unchanged},
      {"an unknown option", {"--bogus", "EST5"}, cli::ExitUsage, unchanged},
      {"a dash text without --", {"-1"}, cli::ExitUsage, unchanged},
      {"--drive without a directory", {"--drive"}, cli::ExitUsage, unchanged},
      {"two texts", {"EST5", "EST6"}, cli::ExitUsage, unchanged},
  };
  for (const auto& row : rows) Check(row);
}

TEST_F(ConfigSysCliTest, AFailedUpdateSaysWhy) {
  filetest::fs::create_directories(D() / "CONFIG.SYS");  // a directory cannot be read as a file
  const Outcome outcome = RunCommand({"--drive", D().string(), "CET-1CEST"}, Root() / "err");
  EXPECT_EQ(outcome.exit, 2);
  EXPECT_NE(outcome.errors.find("CONFIG.SYS"), std::string::npos) << outcome.errors;
  EXPECT_FALSE(filetest::fs::exists(D() / "CONFIG.###"));
}

}  // namespace
