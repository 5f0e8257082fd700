// Locks: every failure is one report line on the text screen and exit status 3; an
// interrupted wait is asked again without a report.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <source_location>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "support/diag.h"
#include "support/locks.h"
#include "tests/common/platform_hooks.h"
#include "tests/common/vio_hooks.h"
#include "tests/support/child.h"

namespace {

namespace screen = platform::vio::testing;
using support_test::RunInChild;
using support_test::Terminal;

// Runs lock operations in child processes and reads their outcome from the exit status and the
// final screen. RunLocked resets the screen, registers an exit routine that dumps it, sets up the
// locks and runs the action. The dump is thus made whether the action returns or a failure ends
// the process midway. CheckReport then compares the status, the report line, the row below it and
// the cursor with the case.
constexpr USHORT ReportRow = 10;
constexpr int NotHeld = 9;  // a child's own status: the lock was not held when it should be

// An exit routine takes no argument of the test's, so the descriptor reaches it through this
// variable. It is set in the child; the parent's copy stays -1.
int screenOut = -1;
void WriteScreenAtExit() {
  support_test::WriteScreen(screenOut);
  // Ends this routine's turn in the exit list and lets the process go on ending.
  DosExitList(EXLST_EXIT, nullptr);
}

// Runs `action` in a child with a text screen whose cursor is on ReportRow; the screen is
// read when the child ends, whether by a report or after the action.
std::optional<support_test::ChildEnd> RunLocked(const std::function<void()>& action) {
  return RunInChild(Terminal::Controlling, [&](int out) {
    screen::ResetScreen(25, 80, ReportRow, 0);
    screenOut = out;
    // Registered before the locks are used, so that a failure anywhere in the action still leaves
    // a dump.
    DosExitList(EXLST_ADD, WriteScreenAtExit);
    InitLocks();
    action();
    // Returning instead would reach the _exit in RunInChild, which skips the exit list, and no
    // screen would be written.
    DosExit(EXIT_PROCESS, 0);
  });
}

std::string Trimmed(std::string text) {
  // For a text of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  return text.erase(text.find_last_not_of(' ') + 1);
}

struct ReportCase {
  const char* name;
  std::function<void()> action;
  int exitStatus;
  std::string line;  // what ReportRow shows afterwards
};

void CheckReport(const ReportCase& c, std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(std::string(c.name) + " (line " + std::to_string(at.line()) + ")");
  const auto end = RunLocked(c.action);
  if (!end) GTEST_SKIP() << "no pseudo-terminal for the child";
  EXPECT_EQ(end->exitStatus, c.exitStatus);
  const auto shown = support_test::ReadScreen(end->output);
  ASSERT_TRUE(shown) << "the screen was not written at the end";
  EXPECT_EQ(Trimmed(shown->text[ReportRow]), c.line);
  EXPECT_EQ(Trimmed(shown->text[ReportRow + 1]), "") << "the report is one line";
  const bool reported = !c.line.empty();
  // A report ends with a line break, so the cursor moves from row 10 to row 11; without a report
  // it stays on row 10.
  EXPECT_EQ(shown->cursorRow, reported ? ReportRow + 1 : ReportRow);
  EXPECT_EQ(shown->cursorColumn, 0);
}

TEST(Locks, FailuresAreReportedOnOneLineAndEndTheProgram) {
  CheckReport({"release by a thread that does not own the lock",
               [] {
                 Lock lock = 0;
                 CreateLock(lock);
                 // The join makes sure the other thread has obtained the lock, and it ends without
                 // releasing it. The release below then comes from a thread that is not the owner.
                 std::thread([&] { ObtainLock(lock); }).join();
                 ReleaseLock(lock);
               },
               FatalLockExitStatus, "Mutex semaphore error 288"});
  CheckReport({"closing a lock that is held",
               [] {
                 Lock lock = 0;
                 CreateLock(lock);
                 ObtainLock(lock);
                 CloseLock(lock);
               },
               FatalLockExitStatus, "Mutex semaphore error 301"});
  CheckReport({"obtaining a lock that does not exist", [] { ObtainLock(0x7777); },
               FatalLockExitStatus, "Mutex semaphore error 6"});
  CheckReport({"an event semaphore's failure", [] { ReportSemaphoreError(SemKindEvent, 105); },
               FatalLockExitStatus, "Event semaphore error 105"});
  // Kind 7 shows the fallback wording, and the largest 32-bit value shows that the error number is
  // printed unsigned.
  CheckReport({"any other kind names no kind", [] { ReportSemaphoreError(7, 4294967295u); },
               FatalLockExitStatus, "Unknown semaphore error 4294967295"});
}

TEST(Locks, WorkingLocksReportNothing) {
  CheckReport({"nested use by the owner",
               [] {
                 Lock lock = 0;
                 CreateLock(lock);
                 ObtainLock(lock);
                 // Obtained twice, so it must be released twice; closing a lock that is still held
                 // would be reported as error 301.
                 ObtainLock(lock);
                 ReleaseLock(lock);
                 ReleaseLock(lock);
                 CloseLock(lock);
               },
               0, ""});
  CheckReport({"an interrupted wait is asked again",
               [] {
                 Lock lock = 0;
                 CreateLock(lock);
                 platform::testing::InterruptNextWaits(3);
                 ObtainLock(lock);
                 APIRET other = NO_ERROR;
                 // Asked from another thread, because the owner may obtain the lock again. A
                 // timeout proves that the lock was really taken after three interruptions;
                 // anything else ends the child with status 9.
                 std::thread([&] { other = DosRequestMutexSem(lock, SEM_IMMEDIATE_RETURN); })
                     .join();
                 if (other != ERROR_TIMEOUT) DosExit(EXIT_PROCESS, NotHeld);
                 ReleaseLock(lock);
               },
               0, ""});
}

// A report waits for DiagLock, so it never lands inside another thread's message.
TEST(Locks, TheReportWaitsForTheDiagnosticLock) {
  const auto end = RunLocked([] {
    std::atomic<bool> held{false};
    std::thread writer([&] {
      TakeDiagLock();
      held = true;
      // Gives the report time to arrive while the lock is held. If it did not wait, its line would
      // take row 10 ahead of the first message.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      DiagWriteString("first message");
      DiagNewLine();
      GiveBackDiagLock();
    });
    while (!held) std::this_thread::yield();
    // The process ends inside the report, so nobody joins the writer, and destroying a joinable
    // thread would terminate the program.
    writer.detach();
    ReportSemaphoreError(SemKindMutex, 288);
  });
  if (!end) GTEST_SKIP() << "no pseudo-terminal for the child";
  EXPECT_EQ(end->exitStatus, FatalLockExitStatus);
  const auto shown = support_test::ReadScreen(end->output);
  ASSERT_TRUE(shown);
  EXPECT_EQ(Trimmed(shown->text[ReportRow]), "first message");
  EXPECT_EQ(Trimmed(shown->text[ReportRow + 1]), "Mutex semaphore error 288");
}

}  // namespace
