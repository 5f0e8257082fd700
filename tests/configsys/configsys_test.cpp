// The CONFIG.SYS update: which lines assign TZ, the rewritten file, refused texts, and the
// safety of the exchange under every failing file step and under a killed process.
#include "zone/configsys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/hostfs.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::ReadBytes;
using filetest::WriteHost;
using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;
using testsupport::ScopedEnv;

// Each test lays out CONFIG.SYS and CONFIG.BAK on a scratch drive, runs UpdateConfigSys through
// the fixture's Update, and compares the resulting files byte for byte. The failure and kill tests
// first run one undisturbed update through a FaultyFs to learn its numbered operations, then
// repeat it from the same start and disturb one operation number after another. That works only
// because Prepare resets the drive before each repeat, so number n means the same step in both
// runs. A text layer installed by ScopedHostFs lasts only for its block, so set-up and later
// updates use the real one.
std::span<const char> Text(const std::string& text) { return {text.data(), text.size()}; }

struct MatchCase {
  const char* line;
  bool assigns;
};

// Leading spaces and spaces around the name are allowed and case is ignored, but a leading tab is
// not skipped. The name must be exactly TZ and an equals sign must follow: "SETTZ=EST5" assigns
// SETTZ, and "SET TZ" assigns nothing. An empty value still counts as an assignment.
TEST(AssignsTimeZone, MatchesTheAssignmentLines) {
  const MatchCase rows[] = {
      {"SET TZ=EST5EDT", true},
      {"set tz = CET-1", true},
      {"SET      TZ=x", true},
      {"TZ=EST5", true},
      {"   Tz  =EST5", true},
      {"SET TZ=", true},
      {"SET TZX=1", false},
      {"REM SET TZ=EST5", false},
      {"SET PATH=C:\\OS2", false},
      {"\tSET TZ=EST5", false},
      {"SETTZ=EST5", false},
      {"SET =EST5", false},
      {"=EST5", false},
      {"SET TZ", false},
      {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(AssignsTimeZone(row.line), row.assigns) << row.line;
}

class ConfigSysTest : public DriveTest {
 protected:
  // Given no drive number, so a value in the caller's environment cannot send the update to a
  // drive other than C, where the path helpers below look.
  ConfigSysTest() : bootDrive_("VELMORA_BOOT_DRIVE", nullptr) {}

  filetest::fs::path Sys() const { return C() / "CONFIG.SYS"; }
  filetest::fs::path Bak() const { return C() / "CONFIG.BAK"; }
  filetest::fs::path Temporary() const { return C() / "CONFIG.###"; }
  filetest::fs::path Keeping() const { return C() / "CONFIG.B##"; }

  // Without `shown` the lines are dropped. With it, each one is copied into a string during the
  // callback, so the test does not depend on how long the pointer stays valid.
  ConfigSysResult Update(const std::string& tz, std::vector<std::string>* shown = nullptr) {
    return UpdateConfigSys(Text(tz), [&](const char* line) {
      if (shown) shown->push_back(line);
    });
  }

  // A fresh drive C with CONFIG.SYS and CONFIG.BAK.
  void Prepare(const std::string& sys, const std::string& bak) {
    // Removing the whole drive also clears working files left by an earlier row or a killed child,
    // which would otherwise change the next run's starting point.
    filetest::fs::remove_all(C());
    filetest::fs::create_directories(C());
    WriteHost(Sys(), sys);
    WriteHost(Bak(), bak);
  }

  bool NoTemporaryFiles() const {
    return !filetest::fs::exists(Temporary()) && !filetest::fs::exists(Keeping());
  }

 private:
  ScopedEnv bootDrive_;
};

// The texts are std::string because one row holds a NUL, which a plain C string would end at.
struct RewriteCase {
  const char* what;
  std::string before;
  std::string after;
};

TEST_F(ConfigSysTest, RewritesEveryTimeZoneLine) {
  // 604 characters, so a reader with a 513-character buffer meets the line in more than one piece
  // and must not put a line end between them.
  const std::string longLine = "REM " + std::string(600, 'l');
  // 607 characters; the pieces after the first do not begin with SET TZ=, yet they have to vanish
  // with the line instead of being copied as text of their own.
  const std::string longTz = "SET TZ=" + std::string(600, 'z');
  // Some literals are split, as in "A\x1A" "B\n", because a hex escape takes all hex digits that
  // follow and would swallow the B. The NUL row passes explicit lengths for the same kind of
  // reason: without them the text would be just "A".
  const RewriteCase rows[] = {
      {"LF line ends become CR LF", "A\nB\n", "A\r\nB\r\n"},
      {"a last line without a line end gets one", "A\r\nB", "A\r\nB\r\n"},
      {"a final Ctrl-Z is dropped", "A\r\n\x1A", "A\r\n"},
      {"nothing after a line starting with Ctrl-Z", "A\n\x1Arest\nB\n", "A\r\n"},
      {"Ctrl-Z inside a line is copied", "A\x1A" "B\n", "A\x1A" "B\r\n"},
      {"both TZ lines replaced, case and spacing not kept",
       "set tz = EST5\nREM\n  TZ=X\n", "SET TZ=CET-1CEST\r\nREM\r\nSET TZ=CET-1CEST\r\n"},
      {"empty lines stay", "A\n\n\nB\n", "A\r\n\r\n\r\nB\r\n"},
      {"a file without TZ lines is still copied", "REM SET TZ=1\nSET TZX=2\n",
       "REM SET TZ=1\r\nSET TZX=2\r\n"},
      {"a line longer than 513 characters is copied whole", longLine + "\nX\n",
       longLine + "\r\nX\r\n"},
      {"a long TZ line is replaced", longTz + "\n", "SET TZ=CET-1CEST\r\n"},
      {"a NUL inside a line is copied", std::string("A\0B\n", 4), std::string("A\0B\r\n", 5)},
      {"CR inside a line is dropped", "A\rB\r\n", "AB\r\n"},
      {"an empty file", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Prepare(row.before, "earlier backup");
    const auto result = Update("CET-1CEST");
    EXPECT_EQ(result.status, ConfigSysResult::Done) << result.reason;
    EXPECT_EQ(ReadBytes(Sys()), row.after);
    // The backup keeps the original bytes, not the normalised ones: for "A\nB\n" CONFIG.SYS gets
    // CR LF while CONFIG.BAK still has bare LF.
    EXPECT_EQ(ReadBytes(Bak()), row.before) << "the old file is the backup";
    EXPECT_TRUE(NoTemporaryFiles());
  }
}

TEST_F(ConfigSysTest, ShowsEachLineReadAndTheEndMarker) {
  Prepare("REM x\r\nset tz=1\n", "");
  std::vector<std::string> shown;
  Update("EST5", &shown);
  // Lines are shown as read, without their line end and before replacement, hence "set tz=1" and
  // not "SET TZ=EST5". The closing "\x1A" comes although this file contains no Ctrl-Z.
  EXPECT_EQ(shown, (std::vector<std::string>{"REM x", "set tz=1", "\x1A"}));
}

TEST_F(ConfigSysTest, LeftoversOfAnEarlierRunAreRemovedFirst) {
  Prepare("SET TZ=1\n", "bak");
  WriteHost(Temporary(), "half a file");
  WriteHost(Keeping(), "old keep");
  ASSERT_EQ(Update("EST5").status, ConfigSysResult::Done);
  EXPECT_EQ(ReadBytes(Sys()), "SET TZ=EST5\r\n");
  EXPECT_EQ(ReadBytes(Bak()), "SET TZ=1\n");
  EXPECT_TRUE(NoTemporaryFiles());
}

TEST_F(ConfigSysTest, FindsExistingNamesInAnyCase) {
  filetest::fs::remove_all(C());
  WriteHost(C() / "config.sys", "tz=1\n");
  WriteHost(C() / "Config.Bak", "bak");
  ASSERT_EQ(Update("EST5").status, ConfigSysResult::Done);
  // The existing spellings are kept. On a case-sensitive host, an update that wrote to the
  // upper-case names would show up here as extra entries.
  EXPECT_EQ(filetest::Entries(C()), (std::vector<std::string>{"Config.Bak", "config.sys"}));
  EXPECT_EQ(ReadBytes(C() / "config.sys"), "SET TZ=EST5\r\n");
  EXPECT_EQ(ReadBytes(C() / "Config.Bak"), "tz=1\n");
}

TEST_F(ConfigSysTest, UsesTheBootDrive) {
  // Lies over the fixture's own setting of the same variable and is destroyed before it, so the
  // two are undone in the right order. The value 4 selects D, counting from A as 1.
  ScopedEnv boot("VELMORA_BOOT_DRIVE", "4");
  WriteHost(D() / "CONFIG.SYS", "SET TZ=1\n");
  WriteHost(Sys(), "SET TZ=untouched\n");
  ASSERT_EQ(Update("EST5").status, ConfigSysResult::Done);
  EXPECT_EQ(ReadBytes(D() / "CONFIG.SYS"), "SET TZ=EST5\r\n");
  EXPECT_EQ(ReadBytes(D() / "CONFIG.BAK"), "SET TZ=1\n");
  EXPECT_EQ(ReadBytes(Sys()), "SET TZ=untouched\n");
}

TEST_F(ConfigSysTest, RefusesControlCharactersAndTouchesNothing) {
  const std::string texts[] = {"EST5\r\nSET X=1", "EST5\nEDT", "EST\x01" "5", "EST5\x7F", "\tEST5"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    Prepare("SET TZ=1\n", "bak");
    // A leftover that a normal update would delete; its survival shows that the text is checked
    // before the first change to the drive.
    WriteHost(Temporary(), "leftover");
    EXPECT_EQ(Update(text).status, ConfigSysResult::Refused);
    EXPECT_EQ(ReadBytes(Sys()), "SET TZ=1\n");
    EXPECT_EQ(ReadBytes(Bak()), "bak");
    EXPECT_EQ(ReadBytes(Temporary()), "leftover") << "not even a leftover is removed";
  }
  // Bytes above 0x7F are accepted. Where char is signed they are negative, so a plain "less than
  // space" comparison would wrongly refuse them.
  EXPECT_FALSE(HasControlCharacter(Text("CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600 \xC3\xA9")));
  // The span has five characters, but the scan must stop at index 3, so the line feed at index 4
  // does not count.
  const char cut[] = {'E', 'S', 'T', '\0', '\n'};
  EXPECT_FALSE(HasControlCharacter(cut)) << "the text ends at its NUL";
}

TEST_F(ConfigSysTest, WithoutConfigSysNothingIsCreated) {
  filetest::fs::remove_all(C());
  filetest::fs::create_directories(C());
  const auto result = Update("EST5");
  EXPECT_EQ(result.status, ConfigSysResult::Failed);
  EXPECT_NE(result.reason.find("CONFIG.SYS"), std::string::npos) << result.reason;
  EXPECT_TRUE(filetest::Entries(C()).empty());
}

// A CONFIG.SYS large enough for several reads, with a TZ line and a line too long for the
// classic line buffer.
std::string OldConfigSys() {
  std::string text = "REM start\nset tz = EST5EDT\n";
  // Each line is 2004 characters before its line end, and each has its own letter, so a block
  // lost, repeated or put in the wrong order changes the comparison.
  for (int i = 0; i < 3; ++i) text += "REM " + std::string(2000, static_cast<char>('a' + i)) + "\n";
  return text + "SET PATH=C:\\OS2\n";
}

// Has to be kept in step with OldConfigSys. Updating this text again with the same zone gives the
// same text, so a follow-up run can expect it whether the interrupted one left the old or the new
// file.
std::string NewConfigSys() {
  std::string text = "REM start\r\nSET TZ=CET-1CEST\r\n";
  for (int i = 0; i < 3; ++i)
    text += "REM " + std::string(2000, static_cast<char>('a' + i)) + "\r\n";
  return text + "SET PATH=C:\\OS2\r\n";
}

const char OldBackup[] = "the earlier backup\n";

class ConfigSysFaultTest : public ConfigSysTest {
 protected:
  // Runs one update through `layer` after a fresh start, then checks that the files are
  // either all as before or all as after. Gives the result.
  ConfigSysResult RunAndCheck(platform::HostFs& layer, std::source_location at) {
    // Done before the layer is installed, so faults and operation numbers concern the update
    // alone.
    Prepare(OldConfigSys(), OldBackup);
    ConfigSysResult result;
    {
      ScopedHostFs use(layer);
      result = Update("CET-1CEST");
    }
    // Names the calling line, since a failure reported from this shared helper would not tell
    // which test asked for it.
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << result.reason);
    EXPECT_TRUE(NoTemporaryFiles());
    if (result.status == ConfigSysResult::Done) {
      EXPECT_EQ(ReadBytes(Sys()), NewConfigSys());
      EXPECT_EQ(ReadBytes(Bak()), OldConfigSys());
    } else {
      EXPECT_EQ(result.status, ConfigSysResult::Failed);
      EXPECT_FALSE(result.reason.empty());
      EXPECT_EQ(ReadBytes(Sys()), OldConfigSys()) << "CONFIG.SYS byte-identical";
      EXPECT_EQ(ReadBytes(Bak()), OldBackup) << "CONFIG.BAK as it was";
    }
    return result;
  }

  // Fails each operation of a whole update in turn, once, with each error.
  void WalkEveryOperation(platform::HostFs& inner,
                          std::source_location at = std::source_location::current()) {
    // Operation n of this undisturbed run is log[n - 1]; the loops below rely on a repeat taking
    // the same steps up to the fault.
    FaultyFs counting(inner);
    ASSERT_EQ(RunAndCheck(counting, at).status, ConfigSysResult::Done);
    const std::vector<HostOp> log = counting.Log();
    // Without a directory sync in the log, its special case below would pass untested.
    ASSERT_NE(filetest::FirstOf(log, HostOp::SyncDirectory), 0u);
    // Past the last rename the files are exchanged; only the lock is still to go.
    const auto exchanged =
        static_cast<std::uint64_t>(std::find(log.rbegin(), log.rend(), HostOp::Rename).base() -
                                   log.begin());
    RecordProperty("operations of an update", static_cast<int>(log.size()));
    RecordProperty("writes of an update",
                   static_cast<int>(std::count(log.begin(), log.end(), HostOp::Write)));
    // `exchanged` is the 1-based number of the last rename, because base() of a reverse iterator
    // points one past the element found. For a log of Write, Rename, SyncDirectory it is 2:
    // failing operation 2 must give Failed, while operation 3 comes after the exchange.
    for (std::uint64_t n = 1; n <= log.size(); ++n) {
      for (const int error : {EIO, ENOSPC, EACCES}) {
        SCOPED_TRACE(testing::Message() << "operation " << n << " (" << HostOpName(log[n - 1])
                                        << ") fails with " << error);
        // A new layer for each run, so that counting starts again at operation 1.
        FaultyFs faulty(inner);
        faulty.FailAt(n, error);
        const auto result = RunAndCheck(faulty, at);
        const HostOp op = log[n - 1];
        // Asked before the position, because Done is not enough here: the result must also carry a
        // reason, which the branch for other late operations does not demand.
        if (op == HostOp::SyncDirectory) {
          EXPECT_EQ(result.status, ConfigSysResult::Done) << "the files were already exchanged";
          EXPECT_FALSE(result.reason.empty()) << "but the missing sync is told";
        } else if (n > exchanged) {
          EXPECT_EQ(result.status, ConfigSysResult::Done) << "the files were already exchanged";
        } else if (op != HostOp::Stat && op != HostOp::List) {
          // Stat and List are left out because an update may get by without their answer. Either
          // outcome is accepted for them, and RunAndCheck still demands a matching pair of files.
          EXPECT_EQ(result.status, ConfigSysResult::Failed) << "a failed step is never ignored";
        }
      }
      if (log[n - 1] == HostOp::Write) {
        // One short write must be continued with the remaining bytes and succeed. When each later
        // write is short too, the update has to give up rather than loop.
        for (const auto repeat : {FaultyFs::Repeat::Once, FaultyFs::Repeat::FromThenOn}) {
          SCOPED_TRACE(testing::Message() << "operation " << n << " writes short"
                                          << (repeat == FaultyFs::Repeat::Once ? " once" : ""));
          FaultyFs faulty(inner);
          faulty.ShortWriteAt(n, repeat);
          EXPECT_EQ(RunAndCheck(faulty, at).status, repeat == FaultyFs::Repeat::Once
                                                        ? ConfigSysResult::Done
                                                        : ConfigSysResult::Failed)
              << "the rest of a short write is written; a disk that only ever takes half is full";
        }
      }
    }
  }
};

TEST_F(ConfigSysFaultTest, EveryFailingStepLeavesTheFilesAsTheyWere) {
  WalkEveryOperation(RealHostFs());
}

TEST_F(ConfigSysFaultTest, SyncsTheNewFileBeforeItReplacesConfigSys) {
  FaultyFs counting(RealHostFs());
  ASSERT_EQ(RunAndCheck(counting, std::source_location::current()).status, ConfigSysResult::Done);
  const auto& log = counting.Log();
  const auto firstRename = std::find(log.begin(), log.end(), HostOp::Rename);
  const auto lastWrite = std::find(log.rbegin(), log.rend(), HostOp::Write).base();
  ASSERT_NE(firstRename, log.end());
  // Also guards the search below: the range from lastWrite to firstRename must run forwards, and a
  // sync can only lie in it if it is not empty.
  ASSERT_LT(lastWrite, firstRename);
  // The search returns its end, firstRename, when no sync lies between the last write and the
  // first rename.
  EXPECT_NE(std::find(lastWrite, firstRename, HostOp::Sync), firstRename)
      << "the new text is on the disk before it replaces CONFIG.SYS";
  const auto lastRename = std::find(log.rbegin(), log.rend(), HostOp::Rename).base();
  EXPECT_NE(std::find(lastRename, log.end(), HostOp::SyncDirectory), log.end())
      << "the directory is synced after the exchange";
}

TEST_F(ConfigSysFaultTest, WithoutLinksTheOldFileIsKeptByACopy) {
  // The drive refuses second names, as a FAT drive does; the walk runs on top of that.
  FaultyFs noLinks(RealHostFs());
  // EPERM is not among the errors the walk injects. The update must finish when links are refused
  // this way, yet a link failing with EIO, ENOSPC or EACCES must still end in Failed.
  noLinks.FailEvery(HostOp::Link, EPERM);
  WalkEveryOperation(noLinks);
}

// Every error, and writes that only ever take half, from each operation on: even the clean-up
// fails then, so what it could not remove is removed by the next run.
TEST_F(ConfigSysFaultTest, FailuresThatLastStillLeaveACompleteConfigSys) {
  FaultyFs counting(RealHostFs());
  RunAndCheck(counting, std::source_location::current());
  const std::vector<HostOp> log = counting.Log();
  // Zero can share the list with the error numbers because no errno has that value.
  constexpr int ShortWrites = 0;
  for (std::uint64_t n = 1; n <= log.size(); ++n) {
    for (const int error : {EIO, ENOSPC, EACCES, ShortWrites}) {
      // Starting short writes at another kind of operation would only repeat the run that starts
      // at the next write.
      if (error == ShortWrites && log[n - 1] != HostOp::Write) continue;
      SCOPED_TRACE(testing::Message()
                   << "from operation " << n << " (" << HostOpName(log[n - 1]) << ") on, "
                   << (error ? "every one fails with " + std::to_string(error) : "writes short"));
      // RunAndCheck is not used here: it demands no temporary files and an untouched backup after
      // a failure, which cannot be promised when the clean-up fails as well.
      Prepare(OldConfigSys(), OldBackup);
      FaultyFs faulty(RealHostFs());
      if (error == ShortWrites)
        faulty.ShortWriteAt(n, FaultyFs::Repeat::FromThenOn);
      else
        faulty.FailAt(n, error, FaultyFs::Repeat::FromThenOn);
      ConfigSysResult result;
      {
        ScopedHostFs use(faulty);
        result = Update("CET-1CEST");
      }
      const std::string sys = ReadBytes(Sys());
      EXPECT_TRUE(sys == OldConfigSys() || sys == NewConfigSys());
      if (result.status == ConfigSysResult::Done) {
        EXPECT_EQ(sys, NewConfigSys());
      } else {
        EXPECT_FALSE(result.reason.empty()) << "the failure is told";
      }
      // Together with the check above, Done and the new text are tied in one direction only: the
      // old text must be reported as Failed, but a failure after the exchange may leave the new
      // text in place, provided a reason is given.
      if (sys == OldConfigSys()) {
        EXPECT_EQ(result.status, ConfigSysResult::Failed) << "an update not made is not done";
      }
      const std::string bak = ReadBytes(Bak());
      // Checked independently of CONFIG.SYS, since the backup may already hold the old text when a
      // later step fails.
      EXPECT_TRUE(bak == OldBackup || bak == OldConfigSys());

      // The faulty layer is gone by now, so this run works on the real files and meets whatever
      // the failed clean-up left.
      const auto next = Update("CET-1CEST");
      EXPECT_EQ(next.status, ConfigSysResult::Done) << next.reason;
      EXPECT_EQ(ReadBytes(Sys()), NewConfigSys());
      EXPECT_TRUE(NoTemporaryFiles()) << "the next run removes what was left";
    }
  }
}

class ConfigSysKillTest : public ConfigSysTest {
 protected:
  // Checks what a killed update left, then that the next update succeeds from there.
  void CheckAfterKill(const std::vector<std::string>& systems,
                      const std::vector<std::string>& backups) {
    const std::string sys = ReadBytes(Sys());
    EXPECT_NE(std::find(systems.begin(), systems.end(), sys), systems.end())
        << "CONFIG.SYS is complete, old or new (" << sys.size() << " bytes)";
    const std::string bak = ReadBytes(Bak());
    EXPECT_NE(std::find(backups.begin(), backups.end(), bak), backups.end());
  }
};

// Runs `job` in a child process; gives its pid.
template <typename Job>
pid_t Spawn(Job job) {
  const pid_t pid = fork();
  if (pid == 0) {
    job();
    // Leaves without running destructors or exit handlers, which belong to the parent; otherwise
    // the child would go on through the fixture's teardown and the rest of the test program.
    _exit(0);
  }
  return pid;
}

TEST_F(ConfigSysKillTest, KilledAtAnyOperationLeavesACompleteConfigSys) {
  FaultyFs counting(RealHostFs());
  Prepare(OldConfigSys(), OldBackup);
  {
    ScopedHostFs use(counting);
    ASSERT_EQ(Update("CET-1CEST").status, ConfigSysResult::Done);
  }
  const auto total = counting.Count();
  RecordProperty("crash points", static_cast<int>(total));
  for (std::uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k);
    Prepare(OldConfigSys(), OldBackup);
    const pid_t child = Spawn([&] {
      FaultyFs stopper(RealHostFs());
      stopper.OnOperation([k](std::uint64_t number, HostOp) {
        // Stopping, unlike exiting, runs no clean-up in the child and lets the parent confirm that
        // operation k was reached before it kills.
        if (number == k) raise(SIGSTOP);
      });
      ScopedHostFs use(stopper);
      Update("CET-1CEST");
    });
    // Must come before the kill: fork gives -1 on failure, and kill with -1 would signal every
    // process the user may signal.
    ASSERT_GT(child, 0);
    int status = 0;
    // WUNTRACED makes the wait return for a stopped child; without it the parent would wait
    // forever.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the child stops itself at operation " << k;
    kill(child, SIGKILL);
    // The first wait only reported the stop. This one waits for the death itself, so the files are
    // not read while the child still exists.
    waitpid(child, &status, 0);
    CheckAfterKill({OldConfigSys(), NewConfigSys()}, {OldBackup, OldConfigSys()});

    const auto next = Update("CET-1CEST");
    EXPECT_EQ(next.status, ConfigSysResult::Done) << next.reason;
    EXPECT_EQ(ReadBytes(Sys()), NewConfigSys());
    EXPECT_TRUE(NoTemporaryFiles());
  }
}

TEST_F(ConfigSysKillTest, KilledAtRandomTimesLeavesACompleteConfigSys) {
  // The child alternates two texts without end; each result is the other's input.
  const std::string first = "SET TZ=EST5EDT\r\nREM " + std::string(3000, 'r') + "\r\n";
  // Both texts already have CR LF and the exact "SET TZ=" spelling, so an update turns one into
  // precisely the other.
  const std::string second = "SET TZ=CET-1CEST\r\nREM " + std::string(3000, 'r') + "\r\n";
  // The fixed seed repeats the delays, up to 10 milliseconds each, though the step a kill lands on
  // still depends on scheduling.
  std::mt19937 random(20240101);
  std::uniform_int_distribution<int> delay(0, 10000);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Prepare(first, OldBackup);
    const pid_t child = Spawn([&] {
      for (int i = 0;; ++i) Update(i % 2 == 0 ? "CET-1CEST" : "EST5EDT");
    });
    ASSERT_GT(child, 0);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The original backup is still possible when the kill comes before the first exchange; after
    // that the backup holds whichever text was replaced last.
    CheckAfterKill({first, second}, {OldBackup, first, second});

    // Read before the next update, which must turn exactly this text into the backup, even if it
    // already has the CET zone and CONFIG.SYS does not change.
    const std::string before = ReadBytes(Sys());
    const auto next = Update("CET-1CEST");
    EXPECT_EQ(next.status, ConfigSysResult::Done) << next.reason;
    EXPECT_EQ(ReadBytes(Bak()), before) << "the next run keeps what the killed one left";
    EXPECT_TRUE(NoTemporaryFiles()) << "and removes its temporary files";
    // Stops at the first bad round, leaving its files in place instead of letting the next Prepare
    // wipe them.
    if (HasFailure()) return;
  }
}

}  // namespace
