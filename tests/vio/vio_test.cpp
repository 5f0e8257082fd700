// The text screen: string output, scrolling, mode and cursor on the model, and what the
// terminal is sent.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <source_location>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vio/vio.h"
#include "tests/common/vio_hooks.h"
#include "tests/vio/terminal_replay.h"

namespace {

namespace screen = platform::vio::testing;
using vio_test::TerminalReplay;

// Exercises the text screen twice over: first on its in-memory model, then through the bytes it
// sends to a terminal. The model tests set a known size and cursor with ResetScreen, call the Vio
// functions, and read text, attributes and cursor back. The terminal tests attach a pipe in place
// of the terminal, drain it and feed the bytes to a TerminalReplay, which must then agree with the
// model. The last test forks a child on a pseudo-terminal and plays the terminal's part itself,
// answering the cursor query. The model is shared by the whole process, so fixtures and table
// helpers reset it before each case.
std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  for (USHORT row = 0; row < screen::Rows(); ++row) rows.push_back(screen::RowText(row));
  return rows;
}

// Give rows exactly as wide as the screen: a longer one would run on into the next row, a shorter
// one would leave old cells at its end. The writes keep each cell's attribute, so after a reset
// the letters stand on attribute 7.
void FillRows(const std::vector<std::string>& rows) {
  for (USHORT row = 0; row < rows.size(); ++row) {
    VioWrtCharStr(rows[row].data(), USHORT(rows[row].size()), row, 0, 0);
  }
}

// The helpers take the source location as a default argument, which is evaluated where the helper
// is called, so a failure points at the table entry and not at the shared check.
std::string Where(const char* name, std::source_location at) {
  return std::string(name) + " (line " + std::to_string(at.line()) + ")";
}

class VioTest : public ::testing::Test {
 protected:
  void SetUp() override { screen::ResetScreen(3, 5, 1, 1); }
  // Output is switched on again here because a test that stops at a failed assertion while
  // suspended would otherwise leave later tests without terminal output.
  void TearDown() override { platform::vio::SuspendTerminalOutput(false); }
};

struct WriteCase {
  const char* name;
  USHORT row;
  USHORT column;
  // A std::string rather than a plain pointer, so that a case can hold a NUL in the middle.
  std::string text;
  // Passed to the call on its own, so a case can ask for less than the text holds.
  USHORT length;
  std::vector<std::string> shown;
};

void CheckWrite(const WriteCase& c, std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(Where(c.name, at));
  screen::ResetScreen(3, 5, 1, 1);
  ASSERT_EQ(VioWrtCharStr(c.text.data(), c.length, c.row, c.column, 0), NO_ERROR);
  EXPECT_EQ(ScreenRows(), c.shown);
  // Neither 9 is a position on the 3 by 5 screen, so a VioGetCurPos that stores nothing fails the
  // two checks below.
  USHORT row = 9;
  USHORT column = 9;
  VioGetCurPos(&row, &column, 0);
  EXPECT_EQ(row, 1) << "the cursor stays";
  EXPECT_EQ(column, 1) << "the cursor stays";
}

TEST_F(VioTest, WriteCharStrPutsCharactersWithoutMovingTheCursor) {
  CheckWrite({"within one row", 0, 1, "abc", 3, {" abc ", "     ", "     "}});
  // From column 3 two cells are left in row 0: "ab" goes there and "cd" starts row 1.
  CheckWrite({"continues on the next row", 0, 3, "abcd", 4, {"   ab", "cd   ", "     "}});
  // Only two cells remain before the end of the screen. The other four characters are dropped, the
  // call still succeeds and nothing scrolls.
  CheckWrite({"stops at the end of the screen", 2, 3, "abcdef", 6, {"     ", "     ", "   ab"}});
  CheckWrite({"only the given length", 1, 0, "abcdef", 2, {"     ", "ab   ", "     "}});
  CheckWrite({"control characters are characters", 1, 0, "a\nb\r", 4,
              {"     ", std::string("a\nb\r "), "     "}});
  // Both strings need their explicit sizes, since construction from a literal alone would end at
  // the NUL.
  CheckWrite({"a NUL is a character too", 0, 0, std::string("a\0b", 3), 3,
              {std::string("a\0b  ", 5), "     ", "     "}});
}

TEST_F(VioTest, WriteCharStrKeepsTheCellsAttributes) {
  const BYTE blueCell[2] = {'.', 0x1E};
  // Edges and line count far beyond the screen blank all of it with the given cell, which puts
  // attribute 0x1E everywhere before the write.
  VioScrollUp(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blueCell, 0);
  VioWrtCharStr("x", 1, 2, 4, 0);
  EXPECT_EQ(screen::CellAt(2, 4).character, 'x');
  EXPECT_EQ(screen::CellAt(2, 4).attribute, 0x1E);
}

struct ScrollCase {
  const char* name;
  USHORT top, left, bottom, right, lines;
  std::vector<std::string> shown;
};

void CheckScroll(const ScrollCase& c, std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(Where(c.name, at));
  screen::ResetScreen(4, 6, 3, 5);
  FillRows({"aaaaaa", "bbbbbb", "cccccc", "dddddd"});
  const BYTE fill[2] = {'.', 0x4F};
  ASSERT_EQ(VioScrollUp(c.top, c.left, c.bottom, c.right, c.lines, fill, 0), NO_ERROR);
  EXPECT_EQ(ScreenRows(), c.shown);
  for (USHORT row = 0; row < 4; ++row) {
    for (USHORT column = 0; column < 6; ++column) {
      const auto cell = screen::CellAt(row, column);
      // The rows hold only letters, so a dot marks a cell that the scroll filled. Those must have
      // the fill's attribute, while moved and untouched cells keep 7.
      EXPECT_EQ(cell.attribute, cell.character == '.' ? 0x4F : 7) << row << "," << column;
    }
  }
}

TEST_F(VioTest, ScrollUpMovesTheRectangleAndFillsWhatIsUncovered) {
  CheckScroll({"whole screen by one", 0, 0, 3, 5, 1, {"bbbbbb", "cccccc", "dddddd", "......"}});
  CheckScroll({"whole screen by two", 0, 0, 3, 5, 2, {"cccccc", "dddddd", "......", "......"}});
  // Rows 1 to 2 and columns 2 to 3 move: the "cc" of row 2 lands between the outer b's of row 1,
  // and dots take its place. Cells left and right of the rectangle stay.
  CheckScroll({"a rectangle inside", 1, 2, 2, 3, 1, {"aaaaaa", "bbccbb", "cc..cc", "dddddd"}});
  // The rectangle becomes rows 2 to 3, columns 1 to 5. Row 3's five d's move up behind the c in
  // column 0, and its own column 0 keeps its d.
  CheckScroll({"edges beyond the screen stand for its last row and column", 2, 1, 0xFFFF, 0xFFFF,
               1, {"aaaaaa", "bbbbbb", "cddddd", "d....."}});
  CheckScroll({"more lines than the rectangle blanks it", 0, 0, 1, 5, 9,
               {"......", "......", "cccccc", "dddddd"}});
  CheckScroll({"no lines changes nothing", 0, 0, 3, 5, 0, {"aaaaaa", "bbbbbb", "cccccc", "dddddd"}});
}

TEST_F(VioTest, ModeGivesTheScreenSizeWithinTheLengthAsked) {
  screen::ResetScreen(25, 132);
  VIOMODEINFO whole;
  // The 0xAB pattern tells bytes the call wrote from bytes it left alone.
  std::memset(static_cast<void*>(&whole), 0xAB, sizeof whole);
  whole.length = 40;
  ASSERT_EQ(VioGetMode(&whole, 0), NO_ERROR);
  EXPECT_EQ(whole.length, sizeof(VIOMODEINFO)) << "a longer length is cut to the record";
  EXPECT_EQ(whole.rows, 25);
  EXPECT_EQ(whole.columns, 132);

  VIOMODEINFO shortest;
  std::memset(static_cast<void*>(&shortest), 0xAB, sizeof shortest);
  shortest.length = VioModeMinimumLength;
  ASSERT_EQ(VioGetMode(&shortest, 0), NO_ERROR);
  EXPECT_EQ(shortest.rows, 25);
  // The reserved field starts beyond the minimum length, so it must still hold the pattern
  // although rows was filled in.
  EXPECT_EQ(shortest.reserved[0], 0xAB) << "nothing written beyond the length";

  // The record can be used again as it is, because the first call already cut its length to the
  // full record size.
  screen::ReportModeSize(0, 0);
  ASSERT_EQ(VioGetMode(&whole, 0), NO_ERROR);
  EXPECT_EQ(whole.rows, 0) << "the test's numbers replace the screen's";
}

TEST_F(VioTest, CursorMovesWithinTheScreenOnly) {
  // Row 2, column 4 is the last cell of the 3 by 5 screen. One step further in either direction is
  // among the refusals below.
  ASSERT_EQ(VioSetCurPos(2, 4, 0), NO_ERROR);
  USHORT row = 0;
  USHORT column = 0;
  ASSERT_EQ(VioGetCurPos(&row, &column, 0), NO_ERROR);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 4);
}

TEST_F(VioTest, RefusalsLeaveTheScreenAsItWas) {
  struct Refusal {
    const char* name;
    APIRET (*call)();
    APIRET code;
  };
  // Static, so the lambdas can use it without a capture. With a capture they would no longer
  // convert to the plain function pointer in Refusal.
  static const BYTE fill[2] = {'#', 7};
  const Refusal refusals[] = {
      {"another video handle", [] { return VioWrtCharStr("x", 1, 0, 0, 1); },
       ERROR_VIO_INVALID_HANDLE},
      {"write below the screen", [] { return VioWrtCharStr("x", 1, 3, 0, 0); }, ERROR_VIO_ROW},
      {"write right of the screen", [] { return VioWrtCharStr("x", 1, 0, 5, 0); }, ERROR_VIO_COL},
      {"cursor below the screen", [] { return VioSetCurPos(3, 0, 0); }, ERROR_VIO_ROW},
      {"cursor right of the screen", [] { return VioSetCurPos(0, 5, 0); }, ERROR_VIO_COL},
      {"scroll from below the screen", [] { return VioScrollUp(3, 0, 5, 5, 1, fill, 0); },
       ERROR_VIO_ROW},
      {"scroll with left beyond right", [] { return VioScrollUp(0, 4, 2, 2, 1, fill, 0); },
       ERROR_VIO_COL},
      {"mode record too short", [] {
         VIOMODEINFO mode;
         mode.length = VioModeMinimumLength - 1;
         return VioGetMode(&mode, 0);
       }, ERROR_VIO_INVALID_LENGTH},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // A fresh screen for each entry keeps damage done by one wrongly accepted call out of the next
    // entry's checks.
    screen::ResetScreen(3, 5, 1, 1);
    EXPECT_EQ(refusal.call(), refusal.code);
    EXPECT_EQ(ScreenRows(), (std::vector<std::string>{"     ", "     ", "     "}));
    USHORT row = 0;
    USHORT column = 0;
    VioGetCurPos(&row, &column, 0);
    // On a screen of five columns only row 1, column 1 gives 11, so one comparison covers both
    // coordinates.
    EXPECT_EQ(row * 10 + column, 11);
  }
}

// A pipe standing for the terminal; what it received is replayed on a test terminal.
class TerminalTest : public VioTest {
 protected:
  void SetUp() override {
    // Non-blocking, so that Received can read until the pipe is empty and get an error there
    // instead of waiting for bytes that never come.
    ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0);
    screen::ResetScreen(4, 6, 1, 2);
    screen::AttachTerminal(fds_[1]);
  }
  void TearDown() override {
    // Comes before the closes: after them the descriptor given to AttachTerminal would name
    // nothing, or some file opened later.
    screen::ResetScreen(3, 5);
    VioTest::TearDown();
    close(fds_[0]);
    close(fds_[1]);
  }
  // Drains the pipe, so a second call returns only what was sent since the first. The write end
  // stays open, and the loop therefore ends on the empty pipe's error, not on end of file.
  std::string Received() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
    return bytes;
  }
  // Every cell and the cursor the test terminal shows agree with the model.
  void ExpectTerminalShowsModel(const TerminalReplay& terminal) {
    EXPECT_EQ(terminal.Problems(), std::vector<std::string>{});
    for (USHORT row = 0; row < 4; ++row) {
      for (USHORT column = 0; column < 6; ++column) {
        const auto cell = screen::CellAt(row, column);
        const auto shown = terminal.At(row, column);
        // Plain char may be signed, in which case a byte from 0x80 up would compare as negative.
        const auto byte = static_cast<unsigned char>(cell.character);
        // Other characters reach the terminal as substitute glyphs, such as U+25D9 for a line
        // feed, so only printable ASCII can be compared directly. Attributes are compared for
        // every cell.
        if (byte >= 0x20 && byte < 0x7F) {
          EXPECT_EQ(shown.glyph, char32_t(byte)) << row << "," << column;
        }
        EXPECT_EQ(shown.attribute, cell.attribute) << row << "," << column;
      }
    }
    USHORT row = 0;
    USHORT column = 0;
    VioGetCurPos(&row, &column, 0);
    EXPECT_EQ(terminal.CursorRow(), row);
    EXPECT_EQ(terminal.CursorColumn(), column);
  }
  // If pipe2 fails, TearDown still runs, and closing -1 is merely an error, whereas 0 would close
  // standard input.
  int fds_[2] = {-1, -1};
};

TEST_F(TerminalTest, TerminalShowsWhatTheModelHolds) {
  const BYTE coloured[2] = {'-', 0x1E};
  // Set before the writes and scrolls, none of which may move it, so the final comparison also
  // shows that the terminal's cursor was put back.
  VioSetCurPos(2, 3, 0);
  VioWrtCharStr("Hello!", 6, 0, 3, 0);
  VioScrollUp(1, 1, 3, 4, 1, coloured, 0);
  VioWrtCharStr("a\nb", 3, 3, 0, 0);
  // Row 3 holds a, line feed, b, two dashes and a blank at this point. This scroll lifts it to row
  // 2, where the checks below look for it.
  VioScrollUp(0, 0, 3, 5, 1, coloured, 0);
  VioWrtCharStr("end", 3, 3, 3, 0);

  TerminalReplay terminal(4, 6);
  terminal.Feed(Received());
  ExpectTerminalShowsModel(terminal);
  EXPECT_EQ(terminal.RowText(2), "a?b-- ") << "the line feed is shown, not obeyed";
  EXPECT_EQ(terminal.At(2, 1).glyph, U'\u25D9');
}

TEST_F(TerminalTest, WholeLinesScrollOnTheTerminalTakingAlongWhatOthersWrote) {
  TerminalReplay terminal(4, 6);
  terminal.Put(2, 0, U'$');  // a shell prompt the model knows nothing of
  const BYTE blank[2] = {' ', 7};
  // A full-width scroll must be sent as a scroll. Redrawing the rows from the model would
  // overwrite the prompt with blanks instead of moving it from row 2 to row 1.
  VioScrollUp(0, 0, 3, 5, 1, blank, 0);
  terminal.Feed(Received());
  EXPECT_EQ(terminal.Problems(), std::vector<std::string>{});
  EXPECT_EQ(terminal.At(1, 0).glyph, U'$');
  EXPECT_EQ(terminal.At(2, 0).glyph, U' ');
}

TEST_F(TerminalTest, SuspendedOutputKeepsTheModelAndSendsNothing) {
  platform::vio::SuspendTerminalOutput(true);
  VioWrtCharStr("quiet", 5, 1, 0, 0);
  VioSetCurPos(3, 0, 0);
  const BYTE blank[2] = {' ', 7};
  VioScrollUp(2, 0, 3, 5, 1, blank, 0);
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(screen::RowText(1), "quiet ");

  platform::vio::SuspendTerminalOutput(false);
  // This write must also bring the terminal's cursor to row 3, column 0, which was set during the
  // suspension; the replay itself starts at row 0.
  VioWrtCharStr("loud", 4, 2, 0, 0);
  TerminalReplay terminal(4, 6);
  terminal.Feed(Received());
  EXPECT_EQ(terminal.RowText(1), "      ") << "nothing of the suspended time arrives later";
  EXPECT_EQ(terminal.RowText(2), "loud  ");
  EXPECT_EQ(terminal.CursorRow(), 3);
  EXPECT_EQ(terminal.CursorColumn(), 0);
}

// The process's own controlling terminal: its size, the cursor it reports, the text there.
TEST(ControllingTerminal, SizeAndCursorComeFromTheTerminal) {
  // The child reports through a pipe of its own, because its standard output is the
  // pseudo-terminal under test.
  int results[2];
  ASSERT_EQ(pipe2(results, O_CLOEXEC), 0);
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) GTEST_SKIP() << "no pseudo-terminal here";
  if (child == 0) {
    close(results[0]);
    screen::UseProcessTerminal();
    VIOMODEINFO mode;
    VioGetMode(&mode, 0);
    USHORT row = 0;
    USHORT column = 0;
    VioGetCurPos(&row, &column, 0);
    VioWrtCharStr("ok", 2, row, column, 0);
    const std::string found = std::to_string(mode.rows) + " " + std::to_string(mode.columns) +
                              " " + std::to_string(row) + " " + std::to_string(column);
    write(results[1], found.data(), found.size());
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, which
    // could repeat the test program's output.
    _exit(0);
  }
  // As long as the parent held this end, the pipe would never reach end of file and childDone
  // would stay false.
  close(results[1]);

  std::string sent;
  std::string found;
  bool answered = false;
  bool childDone = false;
  // Bounded, so a child that hangs does not keep the loop going: an idle round waits 10 ms, which
  // makes about ten seconds in all.
  for (int rounds = 0; rounds < 1000 && !childDone; ++rounds) {
    pollfd watched[2] = {{master, POLLIN, 0}, {results[0], POLLIN, 0}};
    if (poll(watched, 2, 10) <= 0) continue;
    char buffer[1024];
    if (watched[0].revents & POLLIN) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) sent.append(buffer, size_t(got));
      // The search covers everything received so far, so a query split between two reads is found.
      // The flag is needed because the query stays in the text and would be answered again.
      if (!answered && sent.find("\x1b[6n") != std::string::npos) {
        // Terminal positions count from one, so 7 and 12 must come back as row 6 and column 11.
        write(master, "\x1b[7;12R", 7);
        answered = true;
      }
    }
    // Once the child has gone, an empty pipe may report only the hang-up. The read must still
    // happen, as its 0 is what ends the loop.
    if (watched[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(results[0], buffer, sizeof buffer);
      if (got > 0) found.append(buffer, size_t(got));
      if (got == 0) childDone = true;
    }
  }
  // The result pipe can close while output is still waiting on the pseudo-terminal, so the rest is
  // collected until nothing comes for 50 ms or the read fails.
  for (pollfd more{master, POLLIN, 0}; poll(&more, 1, 50) > 0;) {
    char buffer[1024];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    sent.append(buffer, size_t(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(results[0]);

  EXPECT_TRUE(answered) << "the cursor was asked for";
  EXPECT_EQ(found, "30 100 6 11");
  TerminalReplay terminal(30, 100);
  terminal.Feed(sent);
  EXPECT_EQ(terminal.RowText(6).substr(11, 2), "ok");
  EXPECT_EQ(terminal.CursorRow(), 6);
  EXPECT_EQ(terminal.CursorColumn(), 11);
  close(master);
}

}  // namespace
