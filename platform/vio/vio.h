// The process's text screen (VIOCALLS): cursor, mode, string output and scrolling over a
// screen model of rows × columns cells, shown on the controlling terminal when there is one.
//
// Rows and columns count from 0. Every call takes the video handle 0, the process's own
// screen. Without a terminal the calls keep the model only.
#pragma once

#include <cstddef>

#include "platform/dos/os2def.h"

using HVIO = USHORT;

inline constexpr APIRET ERROR_VIO_ROW = 358;
inline constexpr APIRET ERROR_VIO_COL = 359;
inline constexpr APIRET ERROR_VIO_INVALID_HANDLE = 436;
inline constexpr APIRET ERROR_VIO_INVALID_LENGTH = 438;

// The video mode. The caller sets `length` to the size it passes (at most the whole record);
// VioGetMode fills that many bytes and needs at least the ones up to `rows`.
struct VIOMODEINFO {
  USHORT length = sizeof(VIOMODEINFO);
  UCHAR type = 0;       // bit 0: colours available
  UCHAR colorBits = 0;  // 4: sixteen colours
  USHORT columns = 0;   // text columns
  USHORT rows = 0;      // text rows
  UCHAR reserved[26] = {};
};
static_assert(sizeof(VIOMODEINFO) == 34);
inline constexpr USHORT VioModeMinimumLength = offsetof(VIOMODEINFO, rows) + sizeof(USHORT);

APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO vio);
APIRET VioSetCurPos(USHORT row, USHORT column, HVIO vio);
APIRET VioGetMode(VIOMODEINFO* mode, HVIO vio);
// Writes `length` characters from (row, column) on, continuing on the next rows and
// stopping at the end of the screen. The cells keep their attributes, the cursor stays
// where it is, and control characters are characters like any other.
APIRET VioWrtCharStr(const char* text, USHORT length, USHORT row, USHORT column, HVIO vio);
// Scrolls the rectangle up by `lines`, filling the uncovered lines with `cell` (character,
// attribute). Bottom row and right column beyond the screen stand for its last row and
// column; `lines` at least the rectangle's height blanks the whole rectangle.
APIRET VioScrollUp(USHORT topRow, USHORT leftColumn, USHORT bottomRow, USHORT rightColumn,
                   USHORT lines, const BYTE* cell, HVIO vio);

namespace platform::vio {

// While suspended the calls keep the model but send nothing to the terminal: a display
// driver that owns the terminal's screen (ncurses) switches this on, so that diagnostics
// do not garble its screen, and off again when it gives the screen back.
void SuspendTerminalOutput(bool suspended);

}  // namespace platform::vio
