// System information and its settings, the environment, hard-error flags, beeps,
// priorities and the process information blocks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <source_location>
#include <span>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/common/platform_hooks.h"
#include "tests/common/scoped_env.h"
#include "tests/common/trace.h"

namespace {

using testsupport::ScopedEnv;

// Compares what the system calls report with what the process can find out by other means:
// environment variables, getpriority, getpid and /dev/tty. Changes that could reach other tests
// are kept apart: ScopedEnv holds a variable for one scope, and lowered priorities live on a
// short-lived thread or in a forked child. NicesAfter walks a table of steps in that child and
// pipes back the nice value after each, while MayRaisePriority helps choose which expected column
// applies. Hard-error flags and beeps are read back through test hooks.
struct SysInfoRow {
  const char* name;
  const char* versionMinor;  // nullptr: not set
  const char* bootDrive;
  ULONG expectedMinor;
  ULONG expectedDrive;
  // Evaluated where a row's braces stand, so a failure is traced to that row and not to the loop.
  std::source_location where = std::source_location::current();
};

ULONG QueryOne(ULONG index) {
  // A recognisable filling, so a call that reports success without writing anything does not pass
  // for a real answer.
  ULONG value = 0xDEADBEEF;
  EXPECT_EQ(DosQuerySysInfo(index, index, &value, sizeof value), NO_ERROR);
  return value;
}

TEST(DosQuerySysInfo, DefaultsAndEnvironmentSettings) {
  // A setting that cannot be used falls back to 45 or to drive 3. "4x" is not read as 4, and
  // 9999999999 is refused because it exceeds 4294967295. Drives count from A as 1, so D is 4 and Z
  // is 26, and the numbers 0 and 27 lie just outside that range.
  const SysInfoRow rows[] = {
      {"defaults", nullptr, nullptr, 45, 3},
      {"classic version", "30", nullptr, 30, 3},
      {"version zero", "0", nullptr, 0, 3},
      {"version not a number", "4x", nullptr, 45, 3},
      {"version empty", "", nullptr, 45, 3},
      {"version of nine digits", "999999999", nullptr, 999999999, 3},
      {"version of ten digits, past what a number holds", "9999999999", nullptr, 45, 3},
      {"drive letter", nullptr, "D", 45, 4},
      {"drive letter in lower case", nullptr, "d", 45, 4},
      {"drive number", nullptr, "5", 45, 5},
      {"drive Z", nullptr, "Z", 45, 26},
      {"drive number 0", nullptr, "0", 45, 3},
      {"drive number 27", nullptr, "27", 45, 3},
      {"two letters", nullptr, "CD", 45, 3},
      {"drive with colon", nullptr, "C:", 45, 3},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.name);
    // Both variables are set for every row, even to nullptr, so values from the environment the
    // tests were started in cannot change the result.
    ScopedEnv minor("VELMORA_VERSION_MINOR", row.versionMinor);
    ScopedEnv drive("VELMORA_BOOT_DRIVE", row.bootDrive);
    EXPECT_EQ(QueryOne(QSV_VERSION_MAJOR), 20u);
    EXPECT_EQ(QueryOne(QSV_VERSION_MINOR), row.expectedMinor);
    EXPECT_EQ(QueryOne(QSV_BOOT_DRIVE), row.expectedDrive);
  }
}

TEST(DosQuerySysInfo, RangesBuffersAndUnknownIndexes) {
  ScopedEnv minor("VELMORA_VERSION_MINOR", nullptr);
  std::array<ULONG, 2> both{};
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, both.data(), sizeof both), NO_ERROR);
  EXPECT_EQ(both, (std::array<ULONG, 2>{20, 45}));

  std::array<ULONG, 2> small{7, 7};
  // Room for one value when two are asked for. The first would fit, but nothing may be written, so
  // both sevens must survive.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, small.data(), sizeof(ULONG)),
            ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(small, (std::array<ULONG, 2>{7, 7}));

  ULONG value = 0;
  EXPECT_EQ(DosQuerySysInfo(1, 1, &value, sizeof value), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(0, 0, &value, sizeof value), ERROR_INVALID_PARAMETER);
  // The size given is ample, so the refusal must come from the range of indexes and not from the
  // buffer.
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_VERSION_MAJOR, &value, 1000), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MINOR, QSV_VERSION_MAJOR, &value, sizeof value),
            ERROR_INVALID_PARAMETER);
  // The highest index a ULONG holds: a loop counting up to and including it would never end, so
  // the range has to be refused beforehand.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MINOR, 0xFFFFFFFF, &value, sizeof value),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST(DosScanEnv, ReadsTheLiveEnvironment) {
  const char* value = nullptr;
  {
    ScopedEnv tz("TZ", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600");
    ASSERT_EQ(DosScanEnv("TZ", &value), NO_ERROR);
    EXPECT_STREQ(value, "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600");
    // Changes the variable behind ScopedEnv's back: the second scan must find the new text, so a
    // copy kept from the first scan would fail here.
    setenv("TZ", "EST5EDT", 1);
    ASSERT_EQ(DosScanEnv("TZ", &value), NO_ERROR);
    EXPECT_STREQ(value, "EST5EDT");
  }
  ScopedEnv unset("VELMORA_TEST_UNSET", nullptr);
  // A failed scan must leave the caller's pointer as it was, which a preset text makes visible.
  value = "kept";
  EXPECT_EQ(DosScanEnv("VELMORA_TEST_UNSET", &value), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(DosScanEnv(nullptr, &value), ERROR_INVALID_PARAMETER);
}

TEST(DosError, RecordsKnownFlagsOnly) {
  EXPECT_EQ(DosError(FERR_DISABLEHARDERR), NO_ERROR);
  EXPECT_EQ(platform::testing::HardErrorFlags(), FERR_DISABLEHARDERR);
  EXPECT_EQ(DosError(FERR_ENABLEHARDERR), NO_ERROR);
  EXPECT_EQ(platform::testing::HardErrorFlags(), FERR_ENABLEHARDERR);
  // An unknown bit is refused as a whole, and the flags recorded by the call before stay in force.
  EXPECT_EQ(DosError(0x10), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::testing::HardErrorFlags(), FERR_ENABLEHARDERR);
}

TEST(DosBeep, RecordsAudibleBeepsAndRefusesOthers) {
  platform::testing::MuteBell(true);
  // The count runs on through the whole process, so the test compares with its value beforehand
  // instead of with zero.
  const unsigned before = platform::testing::Beeps().count;
  EXPECT_EQ(DosBeep(60, 100), NO_ERROR);
  auto beeps = platform::testing::Beeps();
  EXPECT_EQ(beeps.count, before + 1);
  EXPECT_EQ(beeps.frequency, 60u);
  EXPECT_EQ(beeps.duration, 100u);
  // One frequency too low and one too high. Neither may be added to the count.
  EXPECT_NE(DosBeep(20, 100), NO_ERROR);
  EXPECT_NE(DosBeep(40000, 100), NO_ERROR);
  EXPECT_EQ(platform::testing::Beeps().count, before + 1);
}

TEST(DosSetPriority, ActsOnTheCallingThreadAndChecksItsArguments) {
  // Lowering a priority cannot be undone without permission, so only a thread of its own
  // goes idle.
  auto idleNice = std::async(std::launch::async, [] {
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0), NO_ERROR);
    // On Linux the nice value belongs to a thread, and PRIO_PROCESS with a thread id reads that
    // one thread. The comparison below therefore shows that the calling thread was lowered and the
    // test's own was not.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  });
  EXPECT_GT(idleNice.get(), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
  // Without permission raising fails quietly.
  auto raised = std::async(std::launch::async, [] {
    return DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0);
  });
  EXPECT_EQ(raised.get(), NO_ERROR);
  EXPECT_EQ(DosSetPriority(3, PRTYC_REGULAR, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 5, 0, 0), ERROR_INVALID_PARAMETER);
  // Deltas reach from -31 to 31, so 32 and -32 are the first values outside.
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 32, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, -32, 0), ERROR_INVALID_PARAMETER);
}

// A marker for the step table. NicesAfter turns it into a PRTYS_PROCESS call, so it is not passed
// on as a thread number.
constexpr ULONG WholeProcess = ~0u;

// One call in a running sequence: the expected values build on the steps before it, so moving or
// removing a row can change those that follow.
struct PriorityStep {
  const char* name;
  ULONG priorityClass;
  LONG delta;
  ULONG thread;  // 0: the caller; WholeProcess: the process, asked from another thread
  int niceWhenPermitted;  // the thread's nice afterwards when raising is allowed
  int niceWhenRefused;    // and when it is not
  std::source_location where = std::source_location::current();
};

// The nice value after each step, taken in a process of its own, since a lowered priority
// cannot always be raised again; without privilege when asked to drop it.
std::vector<int> NicesAfter(std::span<const PriorityStep> steps, bool dropPrivilege) {
  // Without a pipe the result is empty, which the caller's check of the size turns into a failure.
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // Replaces the real, effective and saved user ids together, so the child cannot switch back to
    // root. If this fails the child ends without reporting a step.
    if (dropPrivilege && geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(1);
    for (const auto& step : steps) {
      if (step.thread == WholeProcess) {
        // Asked from a second thread so that the change has to reach the child's main thread,
        // whose nice is read below. The join makes sure the call is over by then.
        std::thread([&] { DosSetPriority(PRTYS_PROCESS, step.priorityClass, step.delta, 0); }).join();
      } else {
        // The result is ignored on purpose: a refused step is part of the table, and the nice
        // value read next shows its effect.
        DosSetPriority(PRTYS_THREAD, step.priorityClass, step.delta, step.thread);
      }
      const int nice = getpriority(PRIO_PROCESS, 0);
      if (write(out[1], &nice, sizeof nice) != sizeof nice) _exit(1);
    }
    // Leaves without running the exit handlers or flushing the buffered output copied from the
    // test program.
    _exit(0);
  }
  // The parent's copy of the write end must go first, or the read loop would never see the end of
  // the data after the child exits.
  close(out[1]);
  std::vector<int> nices;
  for (int nice; read(out[0], &nice, sizeof nice) == sizeof nice;) nices.push_back(nice);
  close(out[0]);
  // After a failed fork child is -1, and waitpid would then wait for any child of the test
  // program.
  if (child > 0) waitpid(child, nullptr, 0);
  return nices;
}

// Tries a raise by one step on a thread that ends right away, so a successful attempt leaves the
// test's own priority alone.
bool MayRaisePriority() {
  return std::async(std::launch::async, [] {
           return setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - 1) == 0;
         }).get();
}

// Each call must leave the thread where it asks, whatever the calls before it did or
// were refused.
TEST(DosSetPriority, EachCallLeavesTheThreadWhereItAsks) {
  constexpr ULONG Other = 999;
  // When raising is refused the nice value can only climb: 0 until idle sets 15, then 19 from the
  // lowest delta on. When it is permitted, "class unchanged, delta 0" goes from 19 back to 15, so
  // a delta counts from the base of the class and does not add to the previous one. Thread 999 is
  // not the caller, so that step must leave the caller's 19 alone.
  const PriorityStep steps[] = {
      {"time-critical", PRTYC_TIMECRITICAL, 0, 0, -10, 0},
      {"back to regular", PRTYC_REGULAR, 0, 0, 0, 0},
      {"time-critical again", PRTYC_TIMECRITICAL, 0, 0, -10, 0},
      {"regular again", PRTYC_REGULAR, 0, 0, 0, 0},
      {"regular once more", PRTYC_REGULAR, 0, 0, 0, 0},
      {"idle after a refused raise", PRTYC_IDLETIME, 0, 0, 15, 15},
      {"class unchanged, lowest delta", PRTYC_NOCHANGE, -31, 0, 19, 19},
      {"another thread's change", PRTYC_TIMECRITICAL, 0, Other, 19, 19},
      {"class unchanged, delta 0", PRTYC_NOCHANGE, 0, 0, 15, 19},
      {"regular from idle", PRTYC_REGULAR, 0, 0, 0, 19},
      {"idle once more", PRTYC_IDLETIME, 0, 0, 15, 19},
      {"the whole process regular", PRTYC_REGULAR, 0, WholeProcess, 0, 19},
      {"idle after the process's change", PRTYC_IDLETIME, 0, 0, 15, 19},
  };
  const bool permitted = MayRaisePriority();
  for (const bool dropPrivilege : {false, true}) {
    const std::vector<int> nices = NicesAfter(steps, dropPrivilege);
    // Fewer values mean the child stopped early. The check must come before the loop, which pairs
    // values with steps by position.
    ASSERT_EQ(nices.size(), std::size(steps));
    for (std::size_t i = 0; i < nices.size(); ++i) {
      const PriorityStep& step = steps[i];
      const auto trace =
          testsupport::TraceAt(step.where, dropPrivilege ? "unprivileged" : "as the test runs");
      EXPECT_EQ(nices[i], permitted && !dropPrivilege ? step.niceWhenPermitted
                                                      : step.niceWhenRefused)
          << step.name;
    }
  }
}

TEST(DosGetInfoBlocks, DescribesThisProcessAndThread) {
  TIB* tib = nullptr;
  PIB* pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  EXPECT_EQ(tib->tib_ordinal, 1u);
  EXPECT_EQ(pib->pib_ulpid, static_cast<PID>(getpid()));
  EXPECT_EQ(pib->pib_ulppid, static_cast<PID>(getppid()));
  EXPECT_EQ(pib->pib_hmte, ExecutableModule);
  // This opens only if the process has a controlling terminal, so the expected type follows from
  // how the tests were started. O_NOCTTY keeps the open from acquiring one.
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
  EXPECT_EQ(pib->pib_ultype, tty >= 0 ? PT_WINDOWABLEVIO : PT_DETACHED);
  if (tty >= 0) close(tty);

  auto ordinals = std::async(std::launch::async, [] {
    TIB* own = nullptr;
    // Either block may be left out by passing null, and the last call of the test leaves out both.
    DosGetInfoBlocks(&own, nullptr);
    return own->tib_ordinal;
  });
  const TID other = ordinals.get();
  // Not compared with an exact number, because earlier tests may have started threads too.
  EXPECT_GT(other, 1u);
  EXPECT_EQ(DosGetInfoBlocks(nullptr, nullptr), NO_ERROR);
}

}  // namespace
