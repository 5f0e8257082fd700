// The text screen: a model of cells and cursor, mirrored onto the controlling terminal with
// ANSI sequences, the characters shown as the screen's code page 437 glyphs.
#include "platform/vio/vio.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/vio/screenstate.h"

namespace {

using platform::vio::Blank;
using platform::vio::Cell;
using platform::vio::MakeReady;
using platform::vio::Position;
using platform::vio::Screen;
using platform::vio::TheScreen;

constexpr USHORT DefaultRows = 25;
constexpr USHORT DefaultColumns = 80;
constexpr BYTE DefaultAttribute = 7;
constexpr auto CursorReplyWait = std::chrono::milliseconds(250);

// Writes from a background process would stop it with SIGTTOU; a diagnostic must not.
class TerminalSignalsHeld {
 public:
  TerminalSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~TerminalSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
  TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += std::size_t(written);
  }
}

// Asks the terminal where its cursor is ("ESC [ 6 n", answered "ESC [ row ; column R").
// Only a foreground process that talks to the terminal on its standard input and output
// asks: one whose output goes elsewhere (a test under a runner, many of them side by side)
// must not switch the terminal's modes under another's feet. A terminal that does not
// answer in time gives nothing.
std::optional<Position> QueryCursor(int fd) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return std::nullopt;
  if (tcgetpgrp(fd) != getpgrp()) return std::nullopt;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= ~tcflag_t(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &quiet) != 0) return std::nullopt;
  WriteAll(fd, "\x1b[6n");

  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + CursorReplyWait;
  while (reply.find('R') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wanted{fd, POLLIN, 0};
    if (::poll(&wanted, 1, int(left.count())) <= 0) continue;
    char bytes[32];
    const ssize_t got = ::read(fd, bytes, sizeof bytes);
    if (got > 0) reply.append(bytes, std::size_t(got));
  }
  tcsetattr(fd, TCSANOW, &saved);

  const auto start = reply.rfind("\x1b[");
  unsigned row = 0;
  unsigned column = 0;
  char end = 0;
  if (start == std::string::npos ||
      std::sscanf(reply.c_str() + start + 2, "%u;%u%c", &row, &column, &end) != 3 || end != 'R' ||
      row == 0 || column == 0) {
    return std::nullopt;
  }
  return Position{USHORT(row - 1), USHORT(column - 1)};
}

// The glyphs of the screen's code page for the bytes that are not printable ASCII.
constexpr char32_t LowGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t DeleteGlyph = U'\u2302';
constexpr char32_t HighGlyphs[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

char32_t Glyph(char character) {
  const auto byte = static_cast<unsigned char>(character);
  if (byte < 0x20) return LowGlyphs[byte];
  if (byte == 0x7F) return DeleteGlyph;
  if (byte >= 0x80) return HighGlyphs[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Attribute 7, light grey on black, is shown in the terminal's own default colours.
void AppendAttribute(std::string& out, BYTE attribute) {
  if (attribute == DefaultAttribute) {
    out += "\x1b[0m";
    return;
  }
  // The screen's colour bits are blue, green, red from the lowest; ANSI counts red first.
  constexpr int Ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = ((attribute & 0x08) ? 90 : 30) + Ansi[attribute & 0x07];
  const int background = 40 + Ansi[(attribute >> 4) & 0x07];
  out += "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (attribute & 0x80) out += ";5";
  out += "m";
}

void AppendMove(std::string& out, USHORT row, USHORT column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Draws `count` cells of one row from the model.
void AppendCells(std::string& out, Screen& screen, USHORT row, USHORT column, USHORT count) {
  AppendMove(out, row, column);
  int shown = -1;
  for (USHORT i = 0; i < count; ++i) {
    const Cell& cell = screen.At(row, USHORT(column + i));
    if (cell.attribute != shown) {
      AppendAttribute(out, cell.attribute);
      shown = cell.attribute;
    }
    AppendUtf8(out, Glyph(cell.character));
  }
  if (shown != DefaultAttribute) AppendAttribute(out, DefaultAttribute);
}

// Sends `out` and puts the terminal's cursor back where the model has it.
void Show(Screen& screen, std::string out) {
  if (screen.terminal < 0 || screen.suspended) return;
  AppendMove(out, screen.cursor.row, screen.cursor.column);
  TerminalSignalsHeld held;
  WriteAll(screen.terminal, out);
}

}  // namespace

namespace platform::vio {

// Diagnostics may be written from exit routines, after static objects are destroyed, so the
// screen lives until the process is gone.
Screen& TheScreen() {
  alignas(Screen) static unsigned char storage[sizeof(Screen)];
  static Screen* screen = ::new (storage) Screen;
  return *screen;
}

void Blank(Screen& screen, USHORT rows, USHORT columns, Position cursor) {
  screen.rows = std::max<USHORT>(rows, 1);
  screen.columns = std::max<USHORT>(columns, 1);
  screen.cells.assign(std::size_t(screen.rows) * screen.columns, Cell{});
  screen.cursor = {std::min<USHORT>(cursor.row, screen.rows - 1),
                   std::min<USHORT>(cursor.column, screen.columns - 1)};
}

void MakeReady(Screen& screen) {
  if (screen.ready) return;
  screen.ready = true;
  Blank(screen, DefaultRows, DefaultColumns, {});
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  screen.terminal = fd;
  screen.ownsTerminal = true;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    Blank(screen, size.ws_row, size.ws_col, {});
  }
  // A cursor that cannot be asked for is taken at the start of the bottom row, where a
  // terminal's newest output usually is.
  Position cursor{USHORT(screen.rows - 1), 0};
  if (!screen.suspended) {
    TerminalSignalsHeld held;
    if (const auto asked = QueryCursor(fd)) cursor = *asked;
  }
  Blank(screen, screen.rows, screen.columns, cursor);
}

}  // namespace platform::vio

APIRET VioGetCurPos(USHORT* row, USHORT* column, HVIO vio) {
  if (vio != 0) return ERROR_VIO_INVALID_HANDLE;
  if (row == nullptr || column == nullptr) return ERROR_INVALID_PARAMETER;
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  *row = screen.cursor.row;
  *column = screen.cursor.column;
  return NO_ERROR;
}

APIRET VioSetCurPos(USHORT row, USHORT column, HVIO vio) {
  if (vio != 0) return ERROR_VIO_INVALID_HANDLE;
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  if (row >= screen.rows) return ERROR_VIO_ROW;
  if (column >= screen.columns) return ERROR_VIO_COL;
  screen.cursor = {row, column};
  Show(screen, {});
  return NO_ERROR;
}

APIRET VioGetMode(VIOMODEINFO* mode, HVIO vio) {
  if (vio != 0) return ERROR_VIO_INVALID_HANDLE;
  if (mode == nullptr) return ERROR_INVALID_PARAMETER;
  if (mode->length < VioModeMinimumLength) return ERROR_VIO_INVALID_LENGTH;
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  VIOMODEINFO full;
  full.type = 1;
  full.colorBits = 4;
  full.rows = screen.reportedMode ? screen.reportedMode->first : screen.rows;
  full.columns = screen.reportedMode ? screen.reportedMode->second : screen.columns;
  full.length = std::min<USHORT>(mode->length, sizeof(VIOMODEINFO));
  std::memcpy(mode, &full, full.length);
  return NO_ERROR;
}

APIRET VioWrtCharStr(const char* text, USHORT length, USHORT row, USHORT column, HVIO vio) {
  if (vio != 0) return ERROR_VIO_INVALID_HANDLE;
  if (text == nullptr && length > 0) return ERROR_INVALID_PARAMETER;
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  if (row >= screen.rows) return ERROR_VIO_ROW;
  if (column >= screen.columns) return ERROR_VIO_COL;
  std::string out;
  std::size_t left = length;
  while (left > 0 && row < screen.rows) {
    const auto count = USHORT(std::min<std::size_t>(left, screen.columns - column));
    for (USHORT i = 0; i < count; ++i) screen.At(row, USHORT(column + i)).character = *text++;
    AppendCells(out, screen, row, column, count);
    left -= count;
    ++row;
    column = 0;
  }
  Show(screen, std::move(out));
  return NO_ERROR;
}

APIRET VioScrollUp(USHORT topRow, USHORT leftColumn, USHORT bottomRow, USHORT rightColumn,
                   USHORT lines, const BYTE* cell, HVIO vio) {
  if (vio != 0) return ERROR_VIO_INVALID_HANDLE;
  if (cell == nullptr) return ERROR_INVALID_PARAMETER;
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  MakeReady(screen);
  bottomRow = std::min<USHORT>(bottomRow, screen.rows - 1);
  rightColumn = std::min<USHORT>(rightColumn, screen.columns - 1);
  if (topRow > bottomRow) return ERROR_VIO_ROW;
  if (leftColumn > rightColumn) return ERROR_VIO_COL;
  if (lines == 0) return NO_ERROR;

  const USHORT height = bottomRow - topRow + 1;
  const USHORT width = rightColumn - leftColumn + 1;
  const USHORT shift = std::min(lines, height);
  const Cell fill{char(cell[0]), cell[1]};
  for (USHORT row = topRow; row <= bottomRow; ++row) {
    for (USHORT column = leftColumn; column <= rightColumn; ++column) {
      screen.At(row, column) =
          row + shift <= bottomRow ? screen.At(USHORT(row + shift), column) : fill;
    }
  }

  // A band of whole lines scrolls on the terminal itself, so that what others wrote there
  // moves along; anything narrower is drawn again from the model.
  std::string out;
  USHORT redrawFrom = topRow;
  if (width == screen.columns && shift < height) {
    out += "\x1b[" + std::to_string(topRow + 1) + ";" + std::to_string(bottomRow + 1) + "r";
    AppendMove(out, bottomRow, 0);
    for (USHORT i = 0; i < shift; ++i) out += "\x1b" "D";
    out += "\x1b[r";
    redrawFrom = USHORT(bottomRow - shift + 1);
  }
  for (USHORT row = redrawFrom; row <= bottomRow; ++row) {
    AppendCells(out, screen, row, leftColumn, width);
  }
  Show(screen, std::move(out));
  return NO_ERROR;
}

namespace platform::vio {

void SuspendTerminalOutput(bool suspended) {
  Screen& screen = TheScreen();
  std::lock_guard guard(screen.lock);
  screen.suspended = suspended;
}

}  // namespace platform::vio
