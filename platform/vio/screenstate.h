// The text screen's state, for the screen calls and the test support library's hooks: the
// model of cells and cursor, the terminal it is shown on, and the mode size a test made the
// queries report. Included by vio.cpp and by tests/common; the program reaches none of it
// but through the screen calls.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos/os2def.h"

namespace platform::vio {

struct Cell {
  char character = ' ';
  BYTE attribute = 7;
};

struct Position {
  USHORT row = 0;
  USHORT column = 0;
};

struct Screen {
  std::mutex lock;
  bool ready = false;  // false: the next call looks for the process's terminal
  USHORT rows = 0;
  USHORT columns = 0;
  std::vector<Cell> cells;
  Position cursor;
  int terminal = -1;
  bool ownsTerminal = false;  // the descriptor is the screen's to close
  bool suspended = false;
  std::optional<std::pair<USHORT, USHORT>> reportedMode;  // rows, columns

  Cell& At(USHORT row, USHORT column) { return cells[std::size_t(row) * columns + column]; }
};

// The process's one screen. Callers hold its lock.
Screen& TheScreen();
// Blank cells (spaces, attribute 7) of the given size, at least 1 × 1, the cursor kept on it.
void Blank(Screen& screen, USHORT rows, USHORT columns, Position cursor);
// On the first call after start-up (or after `ready` was cleared) the screen becomes the
// controlling terminal's, of its size and with its cursor; without one only the model exists.
void MakeReady(Screen& screen);

}  // namespace platform::vio
