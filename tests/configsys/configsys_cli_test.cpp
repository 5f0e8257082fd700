// velmora configsys: exit codes, what it touches, and its one-line reasons.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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

// Runs the configsys subcommand in forked children and checks the exit code, what it wrote to
// stderr and the files it leaves on the test's drive directories. RunCommand is the way into the
// subcommand for every test; it hands back an Outcome once the child has ended. Tables of rows
// feed most tests, and each row first puts the files it depends on back into a known state, so
// that an earlier row cannot decide its result. Where the host does not let a test make a special
// file or change an owner, the row is recorded as a property and skipped.
struct Outcome {
  int exit = -1;
  std::string errors;
};

// A child that hangs is ended by this alarm and shows as exit -1.
constexpr unsigned ChildLimitSeconds = 20;

// Runs the subcommand in a child process, so that its environment changes stay there.
Outcome RunCommand(std::vector<std::string> words, const filetest::fs::path& errorFile) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(ChildLimitSeconds);
    // A file, unlike a pipe, cannot fill up and block the child while the parent only waits.
    // O_TRUNC drops the text of an earlier run.
    const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    // The words begin with the first argument, without a program name. The pointers stay valid
    // because `words` is this call's own copy.
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    const auto* command = cli::FindSubcommand("configsys");
    // _exit ends the child at once, so the fixture's destructors and the test runner's remaining
    // work happen only in the parent. Status 99 means that the subcommand was not found.
    _exit(command != nullptr ? command->run(args) : 99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(errorFile)};
}

// One command line with the exit code and the CONFIG.SYS contents it must lead to. The drive
// directories are known only at run time, hence the placeholders.
struct CliCase {
  const char* what;
  std::vector<std::string> args;  // "%C" and "%D" stand for the two drive directories
  int exit;
  const char* configSys;  // afterwards
};

class ConfigSysCliTest : public DriveTest {
 protected:
  // The null value removes the variable for the test's lifetime, so a boot drive set in the
  // caller's environment does not reach the child.
  ConfigSysCliTest() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

  // The default argument is evaluated where Check is called, so a failure names the caller's line;
  // `what` tells rows of one loop apart.
  void Check(const CliCase& row, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << row.what);
    // The line ends in LF while an update writes CR LF, so even the line end shows whether the
    // file was rewritten.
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
    // Codes 1 and 2 must come with exactly one line of text; for any other failure some text is
    // enough.
    if (row.exit == 1 || row.exit == 2) {
      EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1)
          << "one line: " << outcome.errors;
    }
    // A successful row leaves a backup, which the next row must not find. Removing a file that is
    // absent is no error.
    filetest::fs::remove(C() / "CONFIG.BAK");
  }

 private:
  ScopedEnv bootDrive_;
};

TEST_F(ConfigSysCliTest, ExitCodes) {
  const char* unchanged = "SET TZ=EST5\n";
  // "EST" fails because it has no offset, and the embedded newline would otherwise add a second
  // line, SET X=1, to CONFIG.SYS. "-1" is a valid text but needs "--" before it, or it is taken
  // for an option.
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
  // The failed update must not leave its temporary file either.
  EXPECT_FALSE(filetest::fs::exists(D() / "CONFIG.###"));
}

namespace fs = filetest::fs;

// Things other than a regular file at `path`; false when this host does not let the test
// make one.
bool MakeFifo(const fs::path& path) { return mkfifo(path.c_str(), 0600) == 0; }
bool MakeDirectory(const fs::path& path) { return fs::create_directory(path); }
// Making a device node usually takes privileges; without them this gives false and the row is
// skipped.
bool MakeDevice(const fs::path& path) {
  return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // what /dev/null is
}
bool MakeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero too, so a path exactly as long as the array is
  // already refused.
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor leaves the socket's name in the file system, and that name is what the
  // test needs.
  close(fd);
  return bound;
}

// std::function lets plain functions and a lambda with captures stand in one table.
struct SpecialCase {
  const char* what;
  std::function<bool(const fs::path&)> make;
};

TEST_F(ConfigSysCliTest, RefusesAnythingButARegularFileAndLeavesNothingBehind) {
  const fs::path elsewhere = Root() / "elsewhere.sys";
  const SpecialCase rows[] = {
      {"a FIFO", MakeFifo},
      {"a directory", MakeDirectory},
      {"a device", MakeDevice},
      {"a socket", MakeSocket},
      {"a symbolic link to a file", [&](const fs::path& path) {
         WriteHost(elsewhere, "SET TZ=EST5\n");
         fs::create_symlink(elsewhere, path);
         return true;
       }},
      {"a symbolic link to a device", [](const fs::path& path) {
         fs::create_symlink("/dev/null", path);
         return true;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The previous row's special file has the same name and would make this row's `make` fail.
    fs::remove_all(C());
    fs::create_directories(C());
    WriteHost(C() / "CONFIG.BAK", "bak");
    const fs::path sys = C() / "CONFIG.SYS";
    if (!row.make(sys)) {
      RecordProperty(std::string("not made: ") + row.what, 1);
      continue;
    }
    // symlink_status looks at the link itself. Following it would hide a link that had been
    // replaced by a regular file.
    const auto before = fs::symlink_status(sys).type();
    const Outcome outcome = RunCommand({"EST5EDT"}, Root() / "err");
    // Opening a FIFO for reading can block until a writer comes; the alarm would then end the
    // child and the exit would be -1, not 2.
    EXPECT_EQ(outcome.exit, 2) << "refused, without waiting on it: " << outcome.errors;
    EXPECT_NE(outcome.errors.find("CONFIG.SYS is not a regular file"), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(filetest::Entries(C()), (std::vector<std::string>{"CONFIG.BAK", "CONFIG.SYS"}))
        << "nothing left behind";
    EXPECT_EQ(fs::symlink_status(sys).type(), before) << "and CONFIG.SYS as it was";
    EXPECT_EQ(ReadBytes(C() / "CONFIG.BAK"), "bak");
  }
  EXPECT_EQ(ReadBytes(elsewhere), "SET TZ=EST5\n") << "a link is never followed";
}

TEST_F(ConfigSysCliTest, WhateverStandsAtATemporaryNameIsRemovedNeverFollowed) {
  const fs::path outside = Root() / "outside";
  const fs::path outsideDirectory = Root() / "outside-directory";
  // Something left under a temporary name before the update starts.
  struct Leftover {
    const char* what;
    const char* name;
    fs::path target;  // where a link points; empty: a FIFO
  };
  const Leftover rows[] = {
      {"a dangling link as CONFIG.###", "CONFIG.###", Root() / "nowhere"},
      {"a link to a file as CONFIG.###", "CONFIG.###", outside},
      {"a link to a directory as CONFIG.###", "CONFIG.###", outsideDirectory},
      {"a dangling link as CONFIG.B##", "CONFIG.B##", Root() / "nowhere"},
      {"a link to a file as CONFIG.B##", "CONFIG.B##", outside},
      {"a FIFO as CONFIG.###", "CONFIG.###", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(C());
    WriteHost(C() / "CONFIG.SYS", "SET TZ=EST5\n");
    // Written anew for each row, so that damage done through one row's link shows in that row
    // alone.
    WriteHost(outside, "not CONFIG.SYS\n");
    fs::create_directories(outsideDirectory);
    if (row.target.empty())
      ASSERT_TRUE(MakeFifo(C() / row.name));
    else
      fs::create_symlink(row.target, C() / row.name);
    // The first run meets the leftover and the second shows that the way stays clear. The file
    // goes from EST5 to EST5EDT to CET-1CEST, so the backup must hold EST5EDT at the end.
    for (const char* zone : {"EST5EDT", "CET-1CEST"}) {
      const Outcome outcome = RunCommand({zone}, Root() / "err");
      EXPECT_EQ(outcome.exit, 0) << "a later update is not blocked: " << outcome.errors;
    }
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), "SET TZ=CET-1CEST\r\n");
    EXPECT_EQ(ReadBytes(C() / "CONFIG.BAK"), "SET TZ=EST5EDT\r\n");
    EXPECT_EQ(filetest::Entries(C()), (std::vector<std::string>{"CONFIG.BAK", "CONFIG.SYS"}));
    EXPECT_EQ(ReadBytes(outside), "not CONFIG.SYS\n") << "the link's target is untouched";
    EXPECT_TRUE(filetest::Entries(outsideDirectory).empty());
  }
}

// `umask` is the one in force while the update runs, not while the test creates the file.
struct PermissionCase {
  const char* what;
  mode_t mode;
  mode_t umask;
  uid_t owner;  // -1: the test's own
  gid_t group;
};

TEST_F(ConfigSysCliTest, TheNewFileKeepsTheModeOwnerAndGroup) {
  // chown leaves an id of -1 as it is, so rows with both constants change no ownership.
  constexpr auto Own = static_cast<uid_t>(-1);
  constexpr auto OwnGroup = static_cast<gid_t>(-1);
  const PermissionCase rows[] = {
      {"private", 0600, 022, Own, OwnGroup},
      {"private under umask 000", 0600, 0, Own, OwnGroup},
      {"read-only for all", 0444, 022, Own, OwnGroup},
      {"group-readable", 0640, 077, Own, OwnGroup},
      {"owned by another user", 0600, 022, 4321, 4322},
      {"another group only", 0660, 0, Own, 4323},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path sys = C() / "CONFIG.SYS";
    fs::remove_all(C());
    WriteHost(sys, "SET TZ=EST5\n");
    // chmod is not subject to the umask, so the file gets exactly the row's mode.
    ASSERT_EQ(chmod(sys.c_str(), row.mode), 0);
    // Giving a file to another user takes privileges, and so does a group the test does not belong
    // to.
    const bool mayGiveAway = chown(sys.c_str(), row.owner, row.group) == 0;
    if (!mayGiveAway) {
      RecordProperty(std::string("owner not set: ") + row.what, 1);
      continue;
    }
    struct stat old {};
    ASSERT_EQ(stat(sys.c_str(), &old), 0);
    // The child inherits this umask. Under 077 a file created with mode 0640 would end up as 0600,
    // so that row passes only if the mode is set explicitly.
    const mode_t previous = umask(row.umask);
    const Outcome outcome = RunCommand({"CET-1CEST"}, Root() / "err");
    // Restored before the assertions, which may leave the function early.
    umask(previous);
    ASSERT_EQ(outcome.exit, 0) << outcome.errors;
    ASSERT_EQ(ReadBytes(sys), "SET TZ=CET-1CEST\r\n");
    struct stat now {};
    ASSERT_EQ(stat(sys.c_str(), &now), 0);
    // Had the old file been written in place, the mode and owner checks below would hold without
    // proving anything.
    EXPECT_NE(now.st_ino, old.st_ino) << "a new file took CONFIG.SYS's place";
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    EXPECT_EQ(now.st_mode & 07777, old.st_mode & 07777);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_gid, old.st_gid);
  }
}

}  // namespace
