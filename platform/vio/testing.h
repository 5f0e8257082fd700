// Hooks for tests only: a fresh screen of a chosen size, a terminal of the test's own, a
// mode query that reports other numbers, and reading the screen model.
#pragma once

#include <string>

#include "platform/dos/os2def.h"

namespace platform::vio::testing {

struct Cell {
  char character = ' ';
  BYTE attribute = 7;
};

// Replaces the screen by a blank one (spaces, attribute 7) of the given size with the
// cursor where asked, and with no terminal: from now on only the model changes.
void ResetScreen(USHORT rows, USHORT columns, USHORT cursorRow = 0, USHORT cursorColumn = 0);
// Forgets the screen, so that the next call finds the process's terminal as at start-up.
void UseProcessTerminal();
// Shows the screen on `fd` (a pipe or a pseudo-terminal) as a terminal would be written.
// The descriptor stays the caller's.
void AttachTerminal(int fd);
// Mode queries report these numbers instead of the screen's own size, until ResetScreen.
void ReportModeSize(USHORT rows, USHORT columns);

USHORT Rows();
USHORT Columns();
Cell CellAt(USHORT row, USHORT column);
// The characters of one row, as many as the screen has columns.
std::string RowText(USHORT row);

}  // namespace platform::vio::testing
