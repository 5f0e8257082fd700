// The terminal driver's arithmetic: windows to cells, UTF-8 to columns, colours to the
// terminal's palette, and an entry field's editing within its limit.
#include "platform/drivers/terminal/cells.h"

#include <gtest/gtest.h>

#include <clocale>
#include <source_location>
#include <string>
#include <vector>

namespace terminaldriver {
namespace {

// Tests the terminal driver's calculations, which need no terminal: placing windows on character
// cells, decoding and measuring text, matching colours and editing a field. Most tests walk a
// table of cases and print the case's name and source line on a failure. Tests that depend on
// column widths use the Widths fixture, which sets a UTF-8 locale for their duration. The editing
// tests load a text with Sync, replay keys or clicks on a FieldEdit and then check its text,
// cursor or scroll position.
std::string Where(const std::source_location& at) { return std::string(at.file_name()) + ":" + std::to_string(at.line()); }

struct CellsCase {
  const char* name;
  pm::Rect rect;
  int parentRows;
  bool oneLine;
  Cells expected;
  // Filled in where each case is written, so a failure points to the table row and not to the
  // loop.
  std::source_location at = std::source_location::current();
};

// Pixel y counts up from the bottom, rows count down from the top. In the first case the middle is
// at 118 + 9 = 127, in the eighth row from the bottom, which is row 3 of 11. The box from 16 to 48
// ends exactly on a cell edge and so takes two rows, not three.
TEST(Cells, WindowsLandOnTheCellsTheirPixelsCover) {
  // Pixels of an 8 × 16 character box: two to a dialog unit each way.
  const CellsCase cases[] = {
      {"a line of text takes the row of its middle", {28, 118, 414, 18}, 11, true, {3, 4, 1, 52}},
      {"a field fourteen pixels high still gets a row", {290, 108, 166, 14}, 11, true, {3, 36, 1, 21}},
      {"a box reaches from its bottom edge to the row of its top edge", {32, 56, 386, 70}, 11, false, {3, 4, 5, 48}},
      {"a box on cell edges takes no row more", {0, 16, 80, 32}, 4, false, {1, 0, 2, 10}},
      {"a window at the bottom left is in the last row", {0, 0, 16, 16}, 5, true, {4, 0, 1, 2}},
      {"a window without size takes no cells", {20, 20, 0, 0}, 5, true, {3, 3, 0, 0}},
  };
  for (const CellsCase& c : cases) {
    EXPECT_EQ(ChildCells(c.rect, c.parentRows, c.oneLine), c.expected) << c.name << " at " << Where(c.at);
  }
}

// The middles at 127, 105, 84, 63, 41 and 17 fall on rows 3, 4, 5, 7, 8 and 9. Two lines on one
// row would overwrite each other.
TEST(Cells, LinesAFewPixelsApartKeepTheirOrderOnSeparateRows) {
  // The Zone page's lines: 18 to 22 pixels apart, each 16 or 18 high.
  const pm::Rect lines[] = {{28, 118, 414, 18}, {28, 96, 414, 18}, {28, 76, 414, 16},
                            {28, 54, 414, 18}, {28, 32, 414, 18}, {28, 8, 414, 18}};
  int previous = -1;
  for (const pm::Rect& line : lines) {
    int row = ChildCells(line, 11, true).row;
    EXPECT_GT(row, previous) << "line at y=" << line.y;
    previous = row;
  }
}

// A button needs its text plus two columns for the brackets. For a text of 14 the width grows from
// 10 to 16 about the middle at column 25, so it starts at 17. Near an edge it is shifted inside,
// and at most it becomes as wide as the dialog.
TEST(Cells, APushButtonIsWidenedForItsTextWithinTheDialog) {
  struct Case {
    const char* name;
    Cells button;
    int textWidth;
    Cells within;
    Cells expected;
    std::source_location at = std::source_location::current();
  };
  const Case cases[] = {
      {"room for the text and its brackets", {5, 10, 1, 18}, 16, {0, 0, 20, 60}, {5, 10, 1, 18}},
      {"AM in a button four cells wide", {5, 29, 1, 4}, 2, {0, 0, 20, 41}, {5, 29, 1, 4}},
      {"widened about its middle", {5, 20, 1, 10}, 14, {0, 0, 20, 60}, {5, 17, 1, 16}},
      {"kept inside the dialog's left edge", {5, 1, 1, 6}, 12, {0, 0, 20, 60}, {5, 0, 1, 14}},
      {"kept inside the dialog's right edge", {5, 52, 1, 6}, 12, {0, 0, 20, 60}, {5, 46, 1, 14}},
      {"no wider than the dialog", {5, 2, 1, 6}, 40, {0, 0, 20, 30}, {5, 0, 1, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonCells(c.button, c.textWidth, c.within), c.expected) << c.name << " at " << Where(c.at);
  }
}

// Styles are read from the parts after the face name, in any letter case. An unknown style such as
// Strikeout is ignored, and "Bold" standing alone sets nothing.
TEST(Text, AFontShowsItsWeightSlantAndUnderline) {
  struct Case {
    const char* font;
    FontFace expected;
    std::source_location at = std::source_location::current();
  };
  const Case cases[] = {
      {"8.Helv", {}},
      {"12.Helvetica.Bold", {.bold = true}},
      {"12.DejaVu Serif.Italic", {.italic = true}},
      {"10.Courier.Underscore", {.underline = true}},
      {"14.Times New Roman.bold.ITALIC", {.bold = true, .italic = true}},
      {"12.Helvetica.Strikeout", {}},
      {"Bold", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FaceOf(c.font), c.expected) << c.font << " at " << Where(c.at);
}

TEST(Cells, IntersectionIsEmptyWhenApart) {
  EXPECT_EQ((Cells{0, 0, 2, 2}.Intersect({1, 1, 5, 5})), (Cells{1, 1, 1, 1}));
  Cells apart = Cells{0, 0, 2, 2}.Intersect({5, 5, 1, 1});
  // The area is checked rather than the fields, since either a zero height or a zero width makes
  // the result empty.
  EXPECT_EQ(apart.rows * apart.cols, 0);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u32string expected;
  std::source_location at = std::source_location::current();
};

// Each byte that is not part of a valid character becomes one replacement, so a three-byte
// surrogate gives three. Decoding then resumes at the next byte, and the "a" after a stray byte
// survives.
TEST(Text, Utf8DecodesAndInvalidBytesShowAsReplacements) {
  // Where a letter follows an escape the literal is split, because "\x80a" would read the "a" as
  // another hex digit.
  const DecodeCase cases[] = {
      {"plain letters", "TZ = ", U"TZ = "},
      {"two, three and four bytes", "ü時😀", U"ü時😀"},
      {"a lone continuation byte", "\x80" "a", U"\uFFFDa"},
      {"a character cut at the end", "a\xE6\x99", U"a\uFFFD\uFFFD"},
      {"an overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"a surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"past the last character", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.expected) << c.name << " at " << Where(c.at);
  }
  EXPECT_EQ(EncodeUtf8(U"ü時😀 a"), "ü時😀 a");
}

class Widths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer setlocale returns may be invalid after the next
    // call. It is saved before the skip, so TearDown has a valid name either way.
    previous_ = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

 private:
  std::string previous_;
};

// Each of the two wide characters takes two columns, a combining accent none and a tab one.
// Cutting "a時b" to two columns leaves just "a", because the wide character would need columns 1
// and 2.
TEST_F(Widths, WideCharactersTakeTwoColumnsAndCombiningMarksNone) {
  EXPECT_EQ(TextWidth(U"時計"), 4);
  EXPECT_EQ(TextWidth(U"e\u0301"), 1);
  EXPECT_EQ(TextWidth(U"a\tb"), 3);
  EXPECT_EQ(CutToWidth(U"a時b", 2), U"a") << "half a wide character is not shown";
  EXPECT_EQ(CutToWidth(U"a時b", 3), U"a時");
  EXPECT_EQ(CutToWidth(U"ab", 5), U"ab");
}

// A single tilde is dropped; a doubled one stands for a tilde in the text.
TEST(Text, TildeMarksAMnemonic) {
  EXPECT_EQ(WithoutMnemonic("~Set clock"), "Set clock");
  EXPECT_EQ(WithoutMnemonic("a~~b"), "a~b");
  EXPECT_EQ(WithoutMnemonic("plain"), "plain");
}

struct ColourCase {
  const char* name;
  ULONG rgb;
  int colours;
  int expected;
  std::source_location at = std::source_location::current();
};

// The same red gives 9 or 1, depending on whether the terminal has bright colours. In the
// 256-colour cube 0x00AFAF has levels 0, 3 and 3, which is 16 + 3 * 6 + 3 = 37.
TEST(Colours, TemplateColoursTakeTheNearestTerminalColour) {
  const ColourCase cases[] = {
      {"pale grey is white, not a colour", 0xCCCCCC, 8, 7},
      {"dark blue is blue", 0x000080, 8, 4},
      {"red is bright red when there are sixteen", 0xFF0000, 16, 9},
      {"red is red when there are eight", 0xFF0000, 8, 1},
      {"dark grey is bright black", 0x808080, 16, 8},
      {"black stays black", 0x000000, 256, 0},
      {"cyan in the cube", 0x00AFAF, 256, 37},
  };
  for (const ColourCase& c : cases) {
    EXPECT_EQ(NearestColour(c.rgb, c.colours), c.expected) << c.name << " at " << Where(c.at);
  }
}

TEST(Colours, EveryPaletteColourMapsToItself) {
  for (int i = 0; i < 256; ++i) {
    // Compares colours, not indices: the palette has duplicates, such as black at both 0 and 16,
    // and either index is a right answer.
    EXPECT_EQ(PaletteRgb(NearestColour(PaletteRgb(i), 256)), PaletteRgb(i)) << "colour " << i;
  }
}

// Editing steps: control characters stand for keys, anything else is typed.
constexpr char Left = '\x02', Right = '\x06', Home = '\x01', End = '\x05', Back = '\b', Del = '\x7f',
               ToStart = '\x15', ToEnd = '\x0b';

// The steps are decoded first, so a character of several bytes is typed as one key. The limit
// concerns insertion alone.
void Apply(FieldEdit& edit, const std::string& steps, std::size_t limit) {
  for (char32_t c : DecodeUtf8(steps)) {
    switch (c) {
      case Left: edit.Left(); break;
      case Right: edit.Right(); break;
      case Home: edit.Home(); break;
      case End: edit.End(); break;
      case Back: edit.Backspace(); break;
      case Del: edit.Delete(); break;
      case ToStart: edit.DeleteToStart(); break;
      case ToEnd: edit.DeleteToEnd(); break;
      default: edit.Insert(c, limit); break;
    }
  }
}

// The limit counts bytes of UTF-8, while the cursor counts characters.
struct EditCase {
  const char* name;
  std::string start;
  std::size_t limit;
  std::string steps;
  std::string text;
  std::size_t cursor;
  std::source_location at = std::source_location::current();
};

// With seven of eight bytes used, "ü" needs two and is refused whole. In "grüße" two steps left
// move the cursor from 5 to 3, and backspace removes the "ü", leaving it at 2.
TEST(FieldEditing, KeysEditAtTheCursorWithinTheLimit) {
  const EditCase cases[] = {
      {"typing appends", "", 10, "abc", "abc", 3},
      {"typing inserts at the cursor", "ac", 10, {Left, 'b'}, "abc", 2},
      {"home goes to the start", "bc", 10, {Home, 'a'}, "abc", 1},
      {"backspace at the start keeps the text", "ab", 10, {Home, Back}, "ab", 0},
      {"delete takes the character under the cursor", "abc", 10, {Home, Del}, "bc", 0},
      {"delete at the end keeps the text", "abc", 10, {Del}, "abc", 3},
      {"the limit refuses what does not fit", "abcdefg", 8, "hij", "abcdefgh", 8},
      {"a two-byte character does not fit one free byte", "abcdefg", 8, "ü", "abcdefg", 7},
      {"the cursor counts characters, not bytes", "grüße", 10, {Left, Left, Back}, "grße", 2},
      {"right stops at the end", "ab", 10, {Right, Right, 'c'}, "abc", 3},
      {"ctrl-u deletes to the start", "abcdef", 10, {Left, Left, ToStart}, "ef", 0},
      {"ctrl-k deletes to the end", "abcdef", 10, {Home, Right, ToEnd}, "a", 1},
  };
  for (const EditCase& c : cases) {
    FieldEdit edit;
    edit.Sync(c.start);
    // The cases count their steps from the end of the text, so the cursor is put there explicitly.
    edit.End();
    Apply(edit, c.steps, c.limit);
    EXPECT_EQ(edit.Text(), c.text) << c.name << " at " << Where(c.at);
    EXPECT_EQ(edit.Cursor(), c.cursor) << c.name << " at " << Where(c.at);
  }
}

TEST(FieldEditing, TheProgramsTextKeepsTheCursorInside) {
  FieldEdit edit;
  edit.Sync("abcdef");
  edit.End();
  // The cursor was at 6, beyond the new text, and must come back to 2. The insertion below shows
  // that it is usable there.
  edit.Sync("ab");
  EXPECT_EQ(edit.Cursor(), 2u);
  edit.Insert('c', 10);
  EXPECT_EQ(edit.Text(), "abc");
}

TEST_F(Widths, ALongTextScrollsSoTheCursorStaysInSight) {
  FieldEdit edit;
  edit.Sync(std::string(20, 'x'));
  edit.End();
  std::size_t first = edit.Reveal(10);
  EXPECT_GT(first, 0u);
  // With the cursor after 20 characters and ten columns to show, column 9 means that the view
  // starts at character 11.
  EXPECT_EQ(edit.CursorColumn(first), 9) << "the cursor sits in the last column";
  edit.Home();
  EXPECT_EQ(edit.Reveal(10), 0u);
  EXPECT_EQ(edit.CursorColumn(0), 0);
}

// The letters take columns 0 to 2, the wide character 3 and 4, and "d" column 5. Column 4
// therefore still means cursor 3, and a click far to the right goes to the end, 5.
TEST_F(Widths, AClickPutsTheCursorBeforeTheCharacterUnderIt) {
  FieldEdit edit;
  edit.Sync("abc時d");
  edit.Click(4, 10);  // the right half of 時
  EXPECT_EQ(edit.Cursor(), 3u);
  edit.Click(5, 10);
  EXPECT_EQ(edit.Cursor(), 4u);
  edit.Click(30, 10);
  EXPECT_EQ(edit.Cursor(), 5u);
}

// Two columns go to the brackets. At 10 columns, 8 remain: seven letters and the ellipsis. At 8, 6
// remain: a third wide character would leave no column for the ellipsis, so two are kept. With a
// single column left the label is cut without an ellipsis.
TEST_F(Widths, AButtonLabelThatDoesNotFitEndsInAnEllipsisAfterAWholeCharacter) {
  struct Case {
    const char* name;
    std::u32string label;
    int columns;
    std::u32string expected;
    std::source_location at = std::source_location::current();
  };
  const Case cases[] = {
      {"whole between the brackets", U"Ställ klockan...", 18, U"Ställ klockan..."},
      {"cut, with an ellipsis", U"Ställ klockan...", 10, U"Ställ k…"},
      {"a wide character is not split", U"時計を合わせる", 8, U"時計…"},
      {"no room for an ellipsis", U"OK", 3, U"O"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ButtonLabel(c.label, c.columns, U"…"), c.expected) << c.name << " at " << Where(c.at);
  }
}

}  // namespace
}  // namespace terminaldriver
