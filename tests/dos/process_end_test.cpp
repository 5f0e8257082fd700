// How the process ends: exit routines and end-of-run actions in order and once, by DosExit
// or by returning from main; signals held back by a must-complete section; a detached process.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <source_location>
#include <string>

#include "platform/dos/dos.h"
#include "tests/common/run.h"
#include "tests/common/trace.h"

namespace {

struct Ending {
  std::string output;
  int status;  // as waitpid reports it
};

Ending RunHelper(const char* mode) {
  const auto run = testsupport::RunProgram(VELMORA_BIN_DIR "/dos_end_helper", {mode});
  return {run.out, run.wait};
}

// C and A share an order and C was added last; B has the lowest order; Y was registered
// after X.
const std::string OrderedEnd =
    "routine B done\n"
    "routine C done\n"
    "routine A done\n"
    "action Y\n"
    "action X\n";

struct EndRow {
  const char* mode;
  std::string output;
  int exitStatus;
  std::source_location where = std::source_location::current();
};

TEST(ProcessEnd, ExitRoutinesThenEndOfRunActionsOnce) {
  const EndRow rows[] = {
      {"return", "main returns\n" + OrderedEnd, 0},
      {"dosexit", "DosExit\n" + OrderedEnd, 7},
      {"remove", "A removed\nA not removed\nexit refused\nroutine B done\nroutine C done\n"
                 "action Y\naction X\n", 0},
      {"exit-in-routine", "routine B done\nroutine ending the process\nroutine C done\n"
                          "routine A done\naction Y\naction X\n", 5},
      {"thread-exit", "main goes on\n" + OrderedEnd, 4},
  };
  for (const auto& row : rows) {
    const auto trace = testsupport::TraceAt(row.where, row.mode);
    const Ending ending = RunHelper(row.mode);
    EXPECT_EQ(ending.output, row.output);
    ASSERT_TRUE(WIFEXITED(ending.status));
    EXPECT_EQ(WEXITSTATUS(ending.status), row.exitStatus);
  }
}

TEST(ProcessEnd, MustCompleteHoldsATerminationUntilTheOutermostExit) {
  const Ending ending = RunHelper("must-complete");
  EXPECT_EQ(ending.output, "held at 2\nheld at 1\n");
  ASSERT_TRUE(WIFSIGNALED(ending.status));
  EXPECT_EQ(WTERMSIG(ending.status), SIGTERM);
}

TEST(MustComplete, NestingIsCountedAndAnExtraExitRefused) {
  ULONG nesting = 0;
  EXPECT_NE(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 2u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 0u);
  EXPECT_NE(DosExitMustComplete(&nesting), NO_ERROR);
}

TEST(DosGetInfoBlocks, ProcessWithoutTerminalIsDetached) {
  const Ending ending = RunHelper("detached");
  EXPECT_EQ(ending.output, "type 4\n");
}

TEST(DosExitList, RefusesWhatItCannotDo) {
  EXPECT_EQ(DosExitList(EXLST_ADD, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosExitList(EXLST_REMOVE, [] {}), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosExitList(EXLST_EXIT, nullptr), ERROR_INVALID_FUNCTION);
  EXPECT_EQ(DosExitList(9, nullptr), ERROR_INVALID_FUNCTION);
}

}  // namespace
