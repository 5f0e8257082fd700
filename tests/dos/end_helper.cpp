// Ends a process in the way its first argument names, printing each step on stdout, for the
// process-end tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/dos/dos.h"
#include "support/init.h"

namespace {

// Writes straight to the descriptor, so no text waits in a stdio buffer that could be lost or come
// out of order when the process ends abruptly.
void Say(const char* text) {
  [[maybe_unused]] const auto written = write(STDOUT_FILENO, text, std::strlen(text));
}

// Tells the exit list that this routine is finished and prints the answer to that call.
void Routine(const char* name) {
  Say(name);
  Say(DosExitList(EXLST_EXIT, nullptr) == NO_ERROR ? " done\n" : " refused\n");
}

void RoutineA() { Routine("routine A"); }
void RoutineB() { Routine("routine B"); }
void RoutineC() { Routine("routine C"); }
// Asks for the process to end while it is already ending, with a code of its own, 5.
void EndingRoutine() {
  Say("routine ending the process\n");
  DosExit(EXIT_PROCESS, 5);
}
void ActionX() { Say("action X\n"); }
void ActionY() { Say("action Y\n"); }

// The order goes into the second byte above the command: Order(0x10) is EXLST_ADD combined with
// 0x1000.
constexpr ULONG Order(ULONG order) { return EXLST_ADD | order << 8; }

// B has the lowest order; A and C share one, and C, added later, goes first.
void RegisterAll() {
  // The two run-end actions are registered between the exit routines, so the output shows how both
  // kinds are ordered against each other.
  velmora::AtEndOfRun(ActionX);
  DosExitList(Order(0x10), RoutineA);
  DosExitList(Order(0), RoutineB);
  velmora::AtEndOfRun(ActionY);
  DosExitList(Order(0x10), RoutineC);
}

// The signal is sent at depth 2 and has to wait through depth 1. It should end the process when
// the last call brings the depth to 0, so the final message appears only if it did not.
int MustComplete() {
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  DosEnterMustComplete(&nesting);
  kill(getpid(), SIGTERM);
  Say(nesting == 2 ? "held at 2\n" : "wrong nesting\n");
  DosExitMustComplete(&nesting);
  Say(nesting == 1 ? "held at 1\n" : "wrong nesting\n");
  DosExitMustComplete(&nesting);
  Say("not ended by the signal\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "return") == 0) {
    RegisterAll();
    Say("main returns\n");
    return 0;
  }
  if (std::strcmp(mode, "dosexit") == 0) {
    RegisterAll();
    Say("DosExit\n");
    DosExit(EXIT_PROCESS, 7);
  }
  if (std::strcmp(mode, "remove") == 0) {
    RegisterAll();
    Say(DosExitList(EXLST_REMOVE, RoutineA) == NO_ERROR ? "A removed\n" : "A not removed\n");
    // The same removal again, to show the answer for a routine already taken off the list.
    Say(DosExitList(EXLST_REMOVE, RoutineA) == NO_ERROR ? "A removed\n" : "A not removed\n");
    Say(DosExitList(EXLST_EXIT, nullptr) == NO_ERROR ? "exit accepted\n" : "exit refused\n");
    return 0;
  }
  if (std::strcmp(mode, "exit-in-routine") == 0) {
    RegisterAll();
    // Order 0x08 lies between B with 0 and the pair A and C with 0x10.
    DosExitList(Order(0x08), EndingRoutine);
    return 0;
  }
  if (std::strcmp(mode, "thread-exit") == 0) {
    RegisterAll();
    std::thread([] {
      DosExit(EXIT_THREAD, 9);
      // Reached only if DosExit returns to the thread.
      Say("thread went on\n");
    }).join();
    Say("main goes on\n");
    // Here the main thread itself asks for a thread exit, with code 4, after the other thread has
    // been joined.
    DosExit(EXIT_THREAD, 4);
  }
  if (std::strcmp(mode, "must-complete") == 0) return MustComplete();
  if (std::strcmp(mode, "detached") == 0) {
    setsid();  // leaves the controlling terminal behind
    PIB* pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    std::printf("type %u\n", static_cast<unsigned>(pib->pib_ultype));
    return 0;
  }
  Say("unknown mode\n");
  return 64;
}
