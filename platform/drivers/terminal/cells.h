// What the terminal driver works out without a terminal: the core's pixels to character
// cells, UTF-8 texts to columns, RGB colours to the terminal's palette, and an entry field's
// editing.
//
// The driver tells the window system a character box of 8 × 16 pixels, the box of a text
// screen, so windows have the same pixels as on any other display (and the positions stored
// in the settings file mean the same to all of them): one cell is 8 × 16 pixels, which is
// 4 × 8 dialog units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/pm/driver.h"

namespace terminaldriver {

inline constexpr LONG PixelsPerColumn = 8;
inline constexpr LONG PixelsPerRow = 16;

// Cells counted from the top-left corner; rows grow downwards.
struct Cells {
  int row = 0;
  int col = 0;
  int rows = 0;
  int cols = 0;
  bool Contains(int r, int c) const { return r >= row && r < row + rows && c >= col && c < col + cols; }
  Cells Intersect(const Cells& other) const;
  friend bool operator==(const Cells&, const Cells&) = default;
};

int ColumnsOf(LONG pixels);
int RowsOf(LONG pixels);

// Where a child with `rect` (origin at the parent's bottom left) lies inside a parent
// `parentRows` high, relative to the parent's top-left cell: columns to the nearest cell; a one-line control takes the
// row its middle falls on; a box reaches from the row of its bottom edge to the row that
// holds its top edge.
Cells ChildCells(const pm::Rect& rect, int parentRows, bool oneLine);

// Where a push button drawn as "[text]" goes: its own cells when they hold the brackets and a
// text `textWidth` columns wide, else widened about its middle to hold them, as far as the
// cells `within` (the dialog around it) go.
Cells ButtonCells(const Cells& cells, int textWidth, const Cells& within);

// What a terminal can show of a font ("12.Helvetica.Bold.Italic"): its weight, slant and
// underline. Its face and size are the desktop's to show.
struct FontFace {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};
FontFace FaceOf(const std::string& font);

// Invalid bytes become U+FFFD, one per byte.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
// Columns a character takes: 2 for wide ones, 0 for combining ones; a control character
// is shown as one replacement cell.
int CharWidth(char32_t c);
int TextWidth(std::u32string_view text);
// The longest front of `text` no wider than `columns`.
std::u32string_view CutToWidth(std::u32string_view text, int columns);
// The label of a button `columns` wide, brackets included: whole when it fits between them,
// else cut after a whole character and ended with `ellipsis`.
std::u32string ButtonLabel(std::u32string_view label, int columns, std::u32string_view ellipsis);
// "~Set clock" shows as "Set clock": the tilde marks a mnemonic, "~~" is a tilde.
std::string WithoutMnemonic(std::string_view text);

// The RGB a terminal colour number stands for (the xterm palette: 16 ANSI colours, the
// 6 × 6 × 6 cube and 24 greys), and the number among the first `colours` nearest to `rgb`.
ULONG PaletteRgb(int index);
int NearestColour(ULONG rgb, int colours);

// An entry field as the user edits it: the core's text, a cursor between characters and the
// first character shown. Edits keep within the field's limit in bytes and never cut a
// character.
class FieldEdit {
 public:
  // Takes the core's text; the cursor stays where it was as far as the text reaches.
  void Sync(std::string_view text);
  std::string Text() const { return EncodeUtf8(text_); }
  std::size_t Cursor() const { return cursor_; }
  std::size_t Length() const { return text_.size(); }

  // Each gives false when nothing changed (no room, nothing to delete).
  bool Insert(char32_t c, std::size_t limitBytes);
  bool Backspace();
  bool Delete();
  bool DeleteToStart();
  bool DeleteToEnd();
  void Home() { cursor_ = 0; }
  void End() { cursor_ = text_.size(); }
  void Left();
  void Right();
  // Puts the cursor at the character shown `column` columns into a field `columns` wide.
  void Click(int column, int columns);

  // The first character shown in a field `columns` wide, moved so the cursor is in sight.
  std::size_t Reveal(int columns);
  // The cursor's column inside the field shown from character `first`.
  int CursorColumn(std::size_t first) const;
  const std::u32string& Characters() const { return text_; }

 private:
  std::u32string text_;
  std::size_t cursor_ = 0;
  std::size_t first_ = 0;
};

}  // namespace terminaldriver
