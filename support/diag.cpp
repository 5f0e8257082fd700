// Diagnostic lines on the process's text screen: own cursor, wrapping, scrolling, DiagLock.
#include "support/diag.h"

#include "platform/dos/dos.h"
#include "platform/vio/vio.h"
#include "support/init.h"
#include "support/numbers.h"

namespace {

constexpr HVIO OwnScreen = 0;
constexpr USHORT DefaultBottomRow = 24;
constexpr USHORT DefaultWidth = 80;
constexpr BYTE BlankAttribute = 7;

// Defaults hold before initialisation too, so that an early report still wraps sanely.
struct DiagState {
  bool screenPresent = false;
  USHORT topRow = 0;
  USHORT bottomRow = DefaultBottomRow;
  USHORT width = DefaultWidth;
  USHORT row = 0;
  USHORT column = 0;
  BYTE blankCell[2] = {' ', BlankAttribute};
  HMTX diagLock = 0;
};

bool diagReady = false;
DiagState diag;

bool ScreenPresent() {
  TIB* thread = nullptr;
  PIB* process = nullptr;
  DosGetInfoBlocks(&thread, &process);
  return process == nullptr || process->pib_ultype != PT_DETACHED;
}

void TakeScreenSize() {
  auto* mode = static_cast<VIOMODEINFO*>(AllocateInSegment(sizeof(VIOMODEINFO)));
  if (mode == nullptr) return;
  *mode = VIOMODEINFO{};
  mode->length = sizeof(VIOMODEINFO);
  VioGetMode(mode, OwnScreen);
  // A mode without rows or without columns keeps 80 by 25: a width of 0 would leave
  // DiagWriteString nowhere to write and it would never finish.
  if (mode->rows != 0 && mode->columns != 0) {
    diag.bottomRow = USHORT(mode->rows - 1);
    diag.width = mode->columns;
  }
  FreeSegmentBlock(mode);
}

void SetCursor(USHORT row, USHORT column) {
  VioSetCurPos(row, column, OwnScreen);
  diag.row = row;
  diag.column = column;
}

}  // namespace

void InitDiag() {
  velmora::RunOnce(diagReady, [] {
    InitNumbers();
    diag = DiagState{};
    diag.screenPresent = ScreenPresent();
    if (diag.screenPresent) {
      TakeScreenSize();
      USHORT row = 0;
      USHORT column = 0;
      VioGetCurPos(&row, &column, OwnScreen);
      diag.row = row;
      diag.column = column;
    }
    DosCreateMutexSem(nullptr, &diag.diagLock, 0, false);
  });
}

void DiagWriteString(const char* text) {
  if (text == nullptr) return;
  ULONG remaining = 0;
  while (text[remaining] != '\0') ++remaining;
  while (remaining > 0) {
    // A cursor found beyond a narrower mode's margin counts as at the margin.
    if (diag.column >= diag.width) DiagNewLine();
    const ULONG room = ULONG(diag.width) - diag.column;
    const auto count = USHORT(remaining < room ? remaining : room);
    VioWrtCharStr(text, count, diag.row, diag.column, OwnScreen);
    diag.column = USHORT(diag.column + count);
    text += count;
    remaining -= count;
  }
}

void DiagWriteChar(char c) {
  const char text[2] = {c, '\0'};
  DiagWriteString(text);
}

void DiagWriteNumber(ULONG n) {
  char text[11];  // ten digits and the NUL
  CardToDecimal(n, text);
  DiagWriteString(text);
}

void DiagNewLine() {
  if (diag.row < diag.bottomRow) {
    SetCursor(USHORT(diag.row + 1), 0);
    return;
  }
  VioScrollUp(diag.topRow, 0, diag.bottomRow, USHORT(diag.width - 1), 1, diag.blankCell,
              OwnScreen);
  SetCursor(diag.bottomRow, 0);
}

void TakeDiagLock() {
  DosRequestMutexSem(diag.diagLock, SEM_INDEFINITE_WAIT);
}

void GiveBackDiagLock() {
  DosReleaseMutexSem(diag.diagLock);
}
