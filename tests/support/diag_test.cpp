// Diagnostics: where the first character goes, wrapping at the margin, scrolling at the
// bottom, and texts written as they are.
#include <unistd.h>

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vio/vio.h"
#include "support/diag.h"
#include "tests/common/vio_hooks.h"
#include "tests/support/child.h"

namespace {

namespace screen = platform::vio::testing;
using support_test::RunInChild;
using support_test::Terminal;

// Checks the diagnostic writer by running it in a child against a simulated screen and judging
// what the screen shows afterwards. CheckGeometry lets the child measure its own screen and send
// one line of text, which the parent compares. Diagnose runs a given body after InitDiag and
// passes the whole screen back through WriteScreen and ReadScreen. In both, the screen is reset
// before InitDiag, since the starting position is taken from the screen as it is then.
// Expectations stay in the parent, because a failure recorded in the child would be lost with it.
std::string Where(const char* name, std::source_location at) {
  return std::string(name) + " (line " + std::to_string(at.line()) + ")";
}

// A failed or short write needs no handling here: the parent compares the whole text and would see
// the difference.
void Send(int out, const std::string& text) {
  [[maybe_unused]] const auto written = write(out, text.data(), text.size());
}

struct GeometryCase {
  const char* name;
  Terminal terminal;
  USHORT cursorRow;
  USHORT cursorColumn;
  std::optional<std::pair<USHORT, USHORT>> mode;  // what the mode query reports
  std::string expected;                           // "start ROW COLUMN width W bottom B"
};

// Finds the geometry the diagnostics settled on, on a screen larger than any of them: where
// "S" lands, how many characters a wrapped line holds, and the row where line breaks stop.
void CheckGeometry(const GeometryCase& c, std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(Where(c.name, at));
  const auto end = RunInChild(c.terminal, [&](int out) {
    screen::ResetScreen(40, 200, c.cursorRow, c.cursorColumn);
    if (c.mode) screen::ReportModeSize(c.mode->first, c.mode->second);
    InitDiag();
    DiagWriteString("S");
    // Enough to fill the line after the one with "S". Starting at column 6 of a 100-column line,
    // 94 characters finish that line and the next holds a full 100.
    DiagWriteString(std::string(400, 'w').c_str());
    int startRow = 0;
    while (screen::RowText(USHORT(startRow)).find('S') == std::string::npos) ++startRow;
    const auto startColumn = screen::RowText(USHORT(startRow)).find('S');
    const std::string next = screen::RowText(USHORT(startRow + 1));
    // The screen is 200 columns wide, so the run of 'w' ends at the diagnostics' own margin and
    // its length is the width.
    const auto width = next.find_first_not_of('w');
    // More line breaks than the screen's 40 rows, so the cursor surely comes to rest on the bottom
    // row in use.
    for (int i = 0; i < 50; ++i) DiagNewLine();
    USHORT bottom = 0;
    USHORT column = 0;
    VioGetCurPos(&bottom, &column, 0);
    Send(out, "start " + std::to_string(startRow) + " " + std::to_string(startColumn) +
                  " width " + std::to_string(width) + " bottom " + std::to_string(bottom));
  });
  if (!end) GTEST_SKIP() << "no child process with the terminal asked for";
  EXPECT_EQ(end->exitStatus, 0);
  EXPECT_EQ(end->output, c.expected);
}

TEST(Diag, TakesItsScreenFromTheModeAndTheCursor) {
  // The mode's 20 rows by 100 columns give the last row 19 and the width 100, although the screen
  // itself is larger.
  CheckGeometry({"screen mode and cursor", Terminal::Controlling, 3, 5, {{20, 100}},
                 "start 3 5 width 100 bottom 19"});
  // The cursor is set to 3, 5 here too, but a detached process is expected to ignore it and start
  // at 0, 0.
  CheckGeometry({"detached: 80 by 25 from the top left", Terminal::None, 3, 5, std::nullopt,
                 "start 0 0 width 80 bottom 24"});
  CheckGeometry({"a mode with zero rows: 80 by 25", Terminal::Controlling, 3, 5, {{0, 132}},
                 "start 3 5 width 80 bottom 24"});
  CheckGeometry({"a mode with zero columns: 80 by 25", Terminal::Controlling, 3, 5, {{30, 0}},
                 "start 3 5 width 80 bottom 24"});
  // With 80 columns in force, column 150 lies past the margin, so the first character goes to row
  // 4, column 0.
  CheckGeometry({"a cursor beyond the margin starts on the next line", Terminal::Controlling, 3,
                 150, {{0, 0}}, "start 4 0 width 80 bottom 24"});
}

// Runs `body` after InitDiag on a screen with a text screen, and gives back the screen.
std::optional<support_test::ScreenDump> Diagnose(USHORT rows, USHORT columns, USHORT cursorRow,
                                                 USHORT cursorColumn,
                                                 const std::function<void()>& body) {
  const auto end = RunInChild(Terminal::Controlling, [&](int out) {
    screen::ResetScreen(rows, columns, cursorRow, cursorColumn);
    InitDiag();
    body();
    support_test::WriteScreen(out);
  });
  // A missing child, a failed one and an unreadable dump all give nothing, and the callers'
  // ASSERT_TRUE then fails the test.
  if (!end || end->exitStatus != 0) return std::nullopt;
  return support_test::ReadScreen(end->output);
}

TEST(Diag, LongTextContinuesAtTheStartOfTheNextLine) {
  // "abc" fills columns 7 to 9 of row 1. The next ten letters fill row 2, and "nop" starts row 3,
  // where the cursor stays at column 0.
  const auto shown = Diagnose(4, 10, 1, 7, [] {
    DiagWriteString("abc");
    USHORT row = 0;
    USHORT column = 0;
    VioGetCurPos(&row, &column, 0);
    // The line break waits for the next character: the cursor has not moved yet.
    if (row != 1 || column != 7) DiagWriteString("!");
    DiagWriteString("defghijklmnop");
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, (std::vector<std::string>{
                             "          ", "       abc", "defghijklm", "nop       "}));
  EXPECT_EQ(shown->cursorRow, 3);
  EXPECT_EQ(shown->cursorColumn, 0);
}

TEST(Diag, ALineBreakOnTheBottomRowScrollsAndBlanksIt) {
  const auto shown = Diagnose(3, 6, 2, 2, [] {
    const BYTE coloured[2] = {'x', 0x1E};
    // Scrolling all three rows out fills the screen with the coloured cell. The digits written
    // next change the characters and keep the attribute, so each row can be recognised after the
    // scroll.
    VioScrollUp(0, 0, 2, 5, 3, coloured, 0);
    VioWrtCharStr("000000111111222222", 18, 0, 0, 0);
    DiagWriteString("ab");
    DiagNewLine();
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, (std::vector<std::string>{"111111", "22ab22", "      "}));
  EXPECT_EQ(shown->attributes[1], std::string(6, '\x1E'));
  // The new row must get attribute 0x07, not the 0x1E of the rows that moved up.
  EXPECT_EQ(shown->attributes[2], std::string(6, '\x07'));
  EXPECT_EQ(shown->cursorRow, 2);
  EXPECT_EQ(shown->cursorColumn, 0);
}

TEST(Diag, ControlCharactersAreWrittenAndDoNotMoveTheCursor) {
  const auto shown = Diagnose(3, 10, 1, 2, [] { DiagWriteString("a\nb\rc\td"); });
  ASSERT_TRUE(shown);
  // The seven characters take columns 2 to 8, one cell each, control characters included, which
  // leaves one blank at column 9.
  EXPECT_EQ(shown->text[1], "  a\nb\rc\td ");
  EXPECT_EQ(shown->text[2], "          ");
  EXPECT_EQ(shown->cursorRow, 1);
  EXPECT_EQ(shown->cursorColumn, 2);
}

TEST(Diag, NumbersAreWrittenInDecimalWithoutLeadingZeros) {
  const auto shown = Diagnose(5, 12, 0, 0, [] {
    // Covers zero, one digit, a zero inside the number and the largest 32-bit value. Four lines on
    // five rows end without scrolling.
    for (ULONG n : {0u, 7u, 105u, 4294967295u}) {
      DiagWriteNumber(n);
      DiagNewLine();
    }
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, (std::vector<std::string>{"0           ", "7           ", "105         ",
                                                   "4294967295  ", "            "}));
}

}  // namespace
