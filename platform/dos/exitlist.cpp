// The exit list and the end of the process: DosExitList, DosExit and the actions that run
// after the exit-list routines.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/endofrun.h"
#include "platform/dos/failures.h"

namespace {

constexpr ULONG OrderCodeFunction = 0xFF;
constexpr unsigned OrderShift = 8;
constexpr ULONG ExitStatusMask = 0xFF;

struct ExitRoutine {
  ULONG order;  // lower orders run first
  std::uint64_t added;  // within one order, the last added runs first
  PFNEXITLIST routine;
};

struct ProcessEnd {
  std::mutex lock;
  std::vector<ExitRoutine> routines;
  std::vector<void (*)()> actions;
  std::uint64_t additions = 0;
  std::atomic<bool> ending{false};
};

ProcessEnd& End() {
  // Never destroyed: it is read while the process ends.
  static ProcessEnd& end = *new ProcessEnd;
  return end;
}

std::optional<PFNEXITLIST> TakeNextRoutine() {
  ProcessEnd& end = End();
  std::lock_guard guard(end.lock);
  if (end.routines.empty()) return std::nullopt;
  const auto next = std::min_element(end.routines.begin(), end.routines.end(),
                                     [](const ExitRoutine& a, const ExitRoutine& b) {
                                       return a.order != b.order ? a.order < b.order
                                                                 : a.added > b.added;
                                     });
  const PFNEXITLIST routine = next->routine;
  end.routines.erase(next);
  return routine;
}

std::optional<void (*)()> TakeNextAction() {
  ProcessEnd& end = End();
  std::lock_guard guard(end.lock);
  if (end.actions.empty()) return std::nullopt;
  const auto action = end.actions.back();
  end.actions.pop_back();
  return action;
}

// Takes what is left, so a second call (a routine that calls DosExit) goes on where the
// first stands and a call after the end finds nothing.
void RunProcessEnd() {
  End().ending = true;
  while (const auto routine = TakeNextRoutine()) (*routine)();
  while (const auto action = TakeNextAction()) (*action)();
}

// Registered again with every addition: atexit functions and the destructors of static
// objects run in reverse order of registration, so the end runs before any static object
// that existed at the latest registration is destroyed.
void RunAtProcessEnd() { std::atexit(RunProcessEnd); }

}  // namespace

APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine) {
  ProcessEnd& end = End();
  const ULONG order = orderCode >> OrderShift & 0xFF;
  switch (orderCode & OrderCodeFunction) {
    case EXLST_ADD: {
      if (routine == nullptr) return ERROR_INVALID_PARAMETER;
      if (platform::FailureInjected(platform::FailingCall::DosExitListAdd))
        return ERROR_NOT_ENOUGH_MEMORY;
      {
        std::lock_guard guard(end.lock);
        // A routine added again only takes its new place; it still runs once.
        std::erase_if(end.routines, [&](const ExitRoutine& r) { return r.routine == routine; });
        end.routines.push_back({order, ++end.additions, routine});
      }
      RunAtProcessEnd();
      return NO_ERROR;
    }
    case EXLST_REMOVE: {
      std::lock_guard guard(end.lock);
      const auto removed =
          std::erase_if(end.routines, [&](const ExitRoutine& r) { return r.routine == routine; });
      return removed > 0 ? NO_ERROR : ERROR_INVALID_PARAMETER;
    }
    case EXLST_EXIT:
      // The routine is done; the next one runs when it returns.
      return end.ending ? NO_ERROR : ERROR_INVALID_FUNCTION;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

void DosExit(ULONG action, ULONG result) {
  const int status = static_cast<int>(result & ExitStatusMask);
  // Ending the main thread ends the process.
  if (action == EXIT_THREAD && gettid() != getpid()) pthread_exit(nullptr);
  if (End().ending) {
    // Called from an exit routine: exit() may not run twice, so finish the end here.
    RunProcessEnd();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  std::exit(status);
}

void platform::AfterExitList(void (*action)()) {
  if (action == nullptr) return;
  ProcessEnd& end = End();
  {
    std::lock_guard guard(end.lock);
    end.actions.push_back(action);
  }
  RunAtProcessEnd();
}
