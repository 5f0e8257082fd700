// The window-system connection: opened once, released by the exit routine; the one message
// box the program can show.
#include "app/startup.h"

#include "pages/frame.h"
#include "platform/dos/dos.h"

namespace {

// The anchor block is recorded with the page services, where the pages read it.
struct Connection {
  HMQ queue = 0;
  bool opened = false;
};

Connection connection;

constexpr ULONG FailureBeepHz = 60;
constexpr ULONG FailureBeepMs = 100;
constexpr ULONG FailureStatus = 1;

}  // namespace

void InitPM() {
  if (connection.opened) return;
  connection.opened = true;

  SetPMAnchor(WinInitialize(0));
  if (PMAnchor() == 0) {
    // No window system: nothing could show a box.
    DosBeep(FailureBeepHz, FailureBeepMs);
    DosExit(EXIT_PROCESS, FailureStatus);
  }
  connection.queue = WinCreateMsgQueue(PMAnchor(), 0);
  if (connection.queue == 0) {
    DosBeep(FailureBeepHz, FailureBeepMs);
    WinTerminate(PMAnchor());
    DosExit(EXIT_PROCESS, FailureStatus);
  }
  if (DosExitList(EXLST_ADD, PMExitRoutine) != NO_ERROR) {
    ShowErrorBox(HWND_DESKTOP, "Cannot load exit list", MB_OK | MB_ICONHAND, true);
    DosExit(EXIT_PROCESS, FailureStatus);
  }
}

void ShowErrorBox(HWND owner, const char* text, ULONG style, bool beep) {
  if (beep) WinAlarm(HWND_DESKTOP, WA_ERROR);
  WinMessageBox(HWND_DESKTOP, owner, text, nullptr, 0, style);
}

// The queue belongs to the anchor block, so it goes first.
void PMExitRoutine() {
  WinDestroyMsgQueue(connection.queue);
  WinTerminate(PMAnchor());
  DosExitList(EXLST_EXIT, nullptr);
}
