// The window-system connection: opened once, released by the exit routine; the one message
// box the program can show.
#include "app/startup.h"

#include "platform/dos/dos.h"

namespace {

struct Connection {
  HAB anchor = 0;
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

  connection.anchor = WinInitialize(0);
  if (connection.anchor == 0) {
    // No window system: nothing could show a box.
    DosBeep(FailureBeepHz, FailureBeepMs);
    DosExit(EXIT_PROCESS, FailureStatus);
  }
  connection.queue = WinCreateMsgQueue(connection.anchor, 0);
  if (connection.queue == 0) {
    DosBeep(FailureBeepHz, FailureBeepMs);
    WinTerminate(connection.anchor);
    DosExit(EXIT_PROCESS, FailureStatus);
  }
  if (DosExitList(EXLST_ADD, PMExitRoutine) != NO_ERROR) {
    ShowErrorBox(HWND_DESKTOP, "Cannot load exit list", MB_OK | MB_ICONHAND, true);
    DosExit(EXIT_PROCESS, FailureStatus);
  }
}

HAB PMAnchor() { return connection.anchor; }

void ShowErrorBox(HWND owner, const char* text, ULONG style, bool beep) {
  if (beep) WinAlarm(HWND_DESKTOP, WA_ERROR);
  WinMessageBox(HWND_DESKTOP, owner, text, nullptr, 0, style);
}

// The queue belongs to the anchor block, so it goes first.
void PMExitRoutine() {
  WinDestroyMsgQueue(connection.queue);
  WinTerminate(connection.anchor);
  DosExitList(EXLST_EXIT, nullptr);
}
