// Hooks of the text screen for tests: a fresh screen of a chosen size, a terminal of the
// test's own, a mode query that reports other numbers, and reading the screen model. They
// reach the screen through platform/vio/screenstate.h; the program has none of them.
//
//   platform::vio::testing::ResetScreen(3, 5);
//   VioWrtCharStr("abc", 3, 0, 0, 0);  // RowText(0) is now "abc  "
#pragma once

#include <string>

#include "platform/dos/os2def.h"

namespace platform::vio::testing {

struct CellRecord {
  char character;
  BYTE attribute;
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
// A blank cell (space, attribute 7) outside the screen.
CellRecord CellAt(USHORT row, USHORT column);
// The characters of one row, as many as the screen has columns.
std::string RowText(USHORT row);

}  // namespace platform::vio::testing
