// velmora configsys run by several processes at once: one stopped in the middle of its copy
// while another runs, many started together and some of them killed. CONFIG.SYS and
// CONFIG.BAK are always one complete version each, and every exit code tells the truth.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/subcommand.h"
#include "platform/dos/hostfs.h"
#include "tests/files/filetest.h"

namespace {

using filetest::ReadBytes;
using filetest::WriteHost;
using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 2;
constexpr int Killed = -1;

// A CONFIG.SYS whose copy takes thousands of writes, with `zone` in its TZ line; "" gives
// the file as it was before any update, with its LF line ends.
std::string WithZone(const std::string& zone, int lines = 3000) {
  const char* end = zone.empty() ? "\n" : "\r\n";
  std::string text = "REM concurrent" + std::string(end) +
                     (zone.empty() ? "set tz = EST5EDT" : "SET TZ=" + zone) + end;
  for (int i = 0; i < lines; ++i) text += "REM line " + std::to_string(i) + end;
  return text;
}

bool Contains(const std::vector<std::string>& versions, const std::string& text) {
  return std::find(versions.begin(), versions.end(), text) != versions.end();
}

struct Updater {
  pid_t pid = -1;
  std::string zone;
  filetest::fs::path errors;
};

class ConcurrentConfigSys : public filetest::DriveTest {
 protected:
  ConcurrentConfigSys() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

  filetest::fs::path Sys() const { return C() / "CONFIG.SYS"; }
  filetest::fs::path Bak() const { return C() / "CONFIG.BAK"; }

  void Prepare(int lines = 3000) {
    filetest::fs::remove_all(C());
    WriteHost(Sys(), WithZone("", lines));
    WriteHost(Bak(), "the earlier backup\n");
  }

  // Runs `velmora configsys ZONE` in a child; with `stopAtWrite` the child stops itself
  // (SIGSTOP) at that write of its run, and the call returns once it has stopped.
  Updater Start(const std::string& zone, std::optional<int> stopAtWrite = std::nullopt) {
    Updater updater{-1, zone, Root() / ("errors-" + zone)};
    updater.pid = fork();
    if (updater.pid == 0) {
      const int fd = ::open(updater.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      FaultyFs stopper(RealHostFs());
      int writes = 0;
      stopper.OnOperation([&](std::uint64_t, HostOp op) {
        if (op == HostOp::Write && stopAtWrite && ++writes == *stopAtWrite) raise(SIGSTOP);
      });
      ScopedHostFs use(stopper);
      std::string word = zone;
      char* args[] = {word.data()};
      _exit(cli::FindSubcommand("configsys")->run(std::span<char*>(args)));
    }
    if (stopAtWrite) {
      int status = 0;
      EXPECT_EQ(waitpid(updater.pid, &status, WUNTRACED), updater.pid);
      EXPECT_TRUE(WIFSTOPPED(status)) << zone << " stops in the middle of its copy";
    }
    return updater;
  }

  // The updater's exit code, or Killed.
  static int Finish(const Updater& updater) {
    int status = 0;
    if (waitpid(updater.pid, &status, 0) != updater.pid) return Killed;
    return WIFEXITED(status) ? WEXITSTATUS(status) : Killed;
  }

  static bool StillRunning(const Updater& updater) {
    int status = 0;
    return waitpid(updater.pid, &status, WNOHANG) == 0;
  }

  // Nothing but CONFIG.SYS and CONFIG.BAK: no temporary file, no lock file.
  void OnlyTheTwoFiles() const {
    EXPECT_EQ(filetest::Entries(C()), (std::vector<std::string>{"CONFIG.BAK", "CONFIG.SYS"}));
  }

 private:
  testsupport::ScopedEnv bootDrive_;
};

TEST_F(ConcurrentConfigSys, AnUpdateWaitsForTheOneInTheMiddleOfItsCopy) {
  Prepare();
  const Updater first = Start("AAA-1", 1000);
  const Updater second = Start("BBB-2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(StillRunning(second)) << "the second waits while the first is stopped";
  EXPECT_EQ(ReadBytes(Sys()), WithZone("")) << "and changes nothing meanwhile";
  kill(first.pid, SIGCONT);

  EXPECT_EQ(Finish(first), ExitDone) << ReadBytes(first.errors);
  EXPECT_EQ(Finish(second), ExitDone) << ReadBytes(second.errors);
  EXPECT_EQ(ReadBytes(Sys()), WithZone("BBB-2")) << "the second ran after the first";
  EXPECT_EQ(ReadBytes(Bak()), WithZone("AAA-1")) << "and kept the first one's file";
  OnlyTheTwoFiles();
}

TEST_F(ConcurrentConfigSys, AnUpdateThatWaitsTooLongFailsAndChangesNothing) {
  Prepare();
  const Updater first = Start("AAA-1", 1000);
  const Updater second = Start("BBB-2");
  EXPECT_EQ(Finish(second), ExitFailed);
  const std::string reason = ReadBytes(second.errors);
  EXPECT_NE(reason.find("another update"), std::string::npos) << reason;
  EXPECT_EQ(ReadBytes(Sys()), WithZone(""));
  EXPECT_EQ(ReadBytes(Bak()), "the earlier backup\n");

  kill(first.pid, SIGCONT);
  EXPECT_EQ(Finish(first), ExitDone) << ReadBytes(first.errors);
  EXPECT_EQ(ReadBytes(Sys()), WithZone("AAA-1"));
  EXPECT_EQ(ReadBytes(Bak()), WithZone(""));
  OnlyTheTwoFiles();
}

TEST_F(ConcurrentConfigSys, ManyUpdatesWithKillsLeaveOneCompleteVersion) {
  constexpr int Rounds = 6;
  constexpr int Updaters = 12;
  constexpr int Lines = 1500;
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> delay(0, 30000);
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Prepare(Lines);
    std::vector<Updater> updaters;
    for (int i = 0; i < Updaters; ++i)
      updaters.push_back(Start("Q" + std::string(1, static_cast<char>('A' + i)) + "Q-1"));
    // Every other one is killed at some moment of the round.
    for (int i = 0; i < Updaters; i += 2) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      kill(updaters[i].pid, SIGKILL);
    }
    std::vector<std::string> versions = {WithZone("", Lines)};
    std::vector<std::string> unchanged;
    for (const auto& updater : updaters) {
      const int exit = Finish(updater);
      EXPECT_TRUE(exit == ExitDone || exit == ExitFailed || exit == Killed) << exit;
      if (exit == ExitFailed) unchanged.push_back(WithZone(updater.zone, Lines));
      if (exit != ExitFailed) versions.push_back(WithZone(updater.zone, Lines));
    }
    const std::string sys = ReadBytes(Sys());
    const std::string bak = ReadBytes(Bak());
    EXPECT_TRUE(Contains(versions, sys))
        << "CONFIG.SYS is one complete version (" << sys.size() << " bytes)";
    versions.push_back("the earlier backup\n");
    EXPECT_TRUE(Contains(versions, bak))
        << "CONFIG.BAK is one complete version (" << bak.size() << " bytes)";
    EXPECT_FALSE(Contains(unchanged, sys) || Contains(unchanged, bak))
        << "an update that failed changed nothing";

    // What the killed ones left is cleared by the next.
    const Updater next = Start("NXT-3");
    EXPECT_EQ(Finish(next), ExitDone) << ReadBytes(next.errors);
    EXPECT_EQ(ReadBytes(Sys()), WithZone("NXT-3", Lines));
    EXPECT_EQ(ReadBytes(Bak()), sys);
    OnlyTheTwoFiles();
    if (HasFailure()) return;
  }
}

}  // namespace
