// The text screen's test hooks, through its screen state.
#include "tests/common/vio_hooks.h"

#include <unistd.h>

#include <mutex>

#include "platform/vio/screenstate.h"

namespace platform::vio::testing {

namespace {

// Closes the terminal the screen opened itself and clears what tests set, so that the
// next screen call starts as the process's first.
void Forget(Screen& screen) {
  // Only a terminal the screen opened itself is closed; one given through AttachTerminal is the
  // caller's. This has to come before the two fields are cleared.
  if (screen.ownsTerminal) ::close(screen.terminal);
  screen.terminal = -1;
  screen.ownsTerminal = false;
  screen.suspended = false;
  screen.reportedMode.reset();
  screen.ready = false;
}

}  // namespace

void ResetScreen(USHORT rows, USHORT columns, USHORT cursorRow, USHORT cursorColumn) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  Forget(screen);
  // Forget has just cleared this flag. Setting it again makes the blank screen count as set up,
  // with its terminal still -1.
  screen.ready = true;
  Blank(screen, rows, columns, {cursorRow, cursorColumn});
}

void UseProcessTerminal() {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  // Here `ready` stays false, so the next call sets the screen up afresh.
  Forget(screen);
}

void AttachTerminal(int fd) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  // Set-up comes before the swap, so that a terminal the screen owns by then is closed below and
  // not lost.
  MakeReady(screen);
  if (screen.ownsTerminal) ::close(screen.terminal);
  screen.terminal = fd;
  screen.ownsTerminal = false;
}

void ReportModeSize(USHORT rows, USHORT columns) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  screen.reportedMode = {rows, columns};
}

USHORT Rows() {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  return screen.rows;
}

USHORT Columns() {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  return screen.columns;
}

CellRecord CellAt(USHORT row, USHORT column) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  // Indexes count from 0: on a screen of 3 rows and 5 columns, row 3 or column 5 already gives the
  // default cell.
  const Cell cell = row < screen.rows && column < screen.columns ? screen.At(row, column) : Cell{};
  return {cell.character, cell.attribute};
}

std::string RowText(USHORT row) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  std::string text;
  // A row outside the screen gives an empty string, not blanks.
  if (row >= screen.rows) return text;
  for (USHORT column = 0; column < screen.columns; ++column) {
    text += screen.At(row, column).character;
  }
  return text;
}

}  // namespace platform::vio::testing
