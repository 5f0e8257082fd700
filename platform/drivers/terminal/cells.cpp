// Cells, texts, colours and field editing for the terminal driver.
#include "platform/drivers/terminal/cells.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace terminaldriver {

namespace {

// DecodeUtf8 puts this in place of each byte it cannot use, so its result holds nothing but valid
// characters.
constexpr char32_t Replacement = 0xFFFD;

// Rounds to the nearest cell, halves upwards: with 8 pixels a column, 12 gives 32 / 16 = 2 and 11
// gives 30 / 16 = 1. Division cuts towards zero, so this holds for pixels from 0 up; ChildCells
// mirrors negative positions itself.
int Divide(LONG pixels, LONG per) { return static_cast<int>((2 * pixels + per) / (2 * per)); }

// Plain division would give row 0 for -1 / 16; this gives -((1 + 15) / 16) = -1, so a child
// reaching below its parent's bottom edge gets a row of its own there.
int FloorDivide(LONG a, LONG b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

int CeilDivide(LONG a, LONG b) { return -FloorDivide(-a, b); }

}  // namespace

// Areas that do not meet give zero rows or columns, not negative ones, so loops over the result do
// nothing and Contains is false.
Cells Cells::Intersect(const Cells& other) const {
  int top = std::max(row, other.row), left = std::max(col, other.col);
  int bottom = std::min(row + rows, other.row + other.rows);
  int right = std::min(col + cols, other.col + other.cols);
  return {top, left, std::max(0, bottom - top), std::max(0, right - left)};
}

// At least one column, so a narrow control does not vanish: 3 pixels would round to 0.
int ColumnsOf(LONG pixels) { return std::max(1, Divide(pixels, PixelsPerColumn)); }

int RowsOf(LONG pixels) { return std::max(1, Divide(pixels, PixelsPerRow)); }

// Turns the row count over, from the parent's bottom edge to its top one. In a parent of 10 rows,
// a box with y 16 and cy 32 covers rows 1 to 2 from the bottom, which gives row 10 - 1 - 2 = 7 and
// 2 rows.
Cells ChildCells(const pm::Rect& rect, int parentRows, bool oneLine) {
  Cells cells;
  cells.col = rect.x >= 0 ? Divide(rect.x, PixelsPerColumn) : -Divide(-rect.x, PixelsPerColumn);
  cells.cols = rect.cx > 0 ? ColumnsOf(rect.cx) : 0;
  int bottom, top;  // rows counted from the parent's bottom, both included
  if (oneLine) {
    // Both sides are doubled so that the middle, y + cy / 2, stays a whole number: y 20 and cy 12
    // give 52 / 32, row 1 from the bottom.
    bottom = top = FloorDivide(2 * rect.y + rect.cy, 2 * PixelsPerRow);
  } else {
    bottom = FloorDivide(rect.y, PixelsPerRow);
    // An edge exactly on a cell boundary does not claim the row above it, hence the - 1. The max
    // keeps top from falling below bottom when cy is 0.
    top = std::max(bottom, CeilDivide(rect.y + rect.cy, PixelsPerRow) - 1);
  }
  cells.row = parentRows - 1 - top;
  cells.rows = rect.cy > 0 ? top - bottom + 1 : 0;
  return cells;
}

// A control of 6 columns at column 10 with a text of 8 needs 10 columns, so it moves to 10 - 4 / 2
// = 8. The clamp then pushes it back inside `within`; the left edge wins when it is too wide. It
// is never made narrower than it was.
Cells ButtonCells(const Cells& cells, int textWidth, const Cells& within) {
  int needs = textWidth + 2;
  if (cells.cols >= needs) return cells;
  int cols = std::max(cells.cols, std::min(needs, within.cols));
  int col = cells.col - (cols - cells.cols) / 2;
  col = std::max(within.col, std::min(col, within.col + within.cols - cols));
  return {cells.row, col, cells.rows, cols};
}

// "Set clock" in 8 columns has room for 6: a one-column ellipsis keeps 5 and gives "Set c…". Where
// the ellipsis would leave no column for the label, it is dropped and the label just cut.
std::u32string ButtonLabel(std::u32string_view label, int columns, std::u32string_view ellipsis) {
  int room = std::max(columns - 2, 0);
  if (TextWidth(label) <= room) return std::u32string(label);
  int kept = room - TextWidth(ellipsis);
  if (kept < 1) return std::u32string(CutToWidth(label, room));
  return std::u32string(CutToWidth(label, kept)) + std::u32string(ellipsis);
}

FontFace FaceOf(const std::string& font) {
  FontFace face;
  std::optional<pm::FontName> name = pm::ParseFontName(font);
  if (!name) return face;
  face.bold = name->Has("bold");
  face.italic = name->Has("italic");
  face.underline = name->Has("underscore");
  return face;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length; 0 marks a byte that cannot start a character, such as a
    // stray continuation byte.
    int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last character are not characters.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The length indexes the smallest value it may encode: the bytes C0 80 decode to 0, below
    // 0x80, and are refused.
    if (valid && (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(Replacement);
      // Steps over one byte only, so a good character right after a broken sequence is kept: E2 41
      // gives the replacement and then "A".
      ++i;
      continue;
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// The values are not tested here, so they must be characters up to 0x10FFFF. U+2500 takes the
// third branch and becomes E2 94 80.
std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

int CharWidth(char32_t c) {
  // ASCII, and control characters shown as one replacement cell: most of every screen.
  if (c < 0xA0) return 1;
  // wcwidth follows the program's locale and gives -1 for what it cannot print, counted here as
  // one column.
  int width = wcwidth(static_cast<wchar_t>(c));
  return width < 0 ? 1 : width;
}

int TextWidth(std::u32string_view text) {
  int width = 0;
  for (char32_t c : text) width += CharWidth(c);
  return width;
}

// The result is a view into `text` and lives no longer than it. Combining marks have no width, so
// they stay with the last character that fits; a wide character that would cross the limit is left
// out whole.
std::u32string_view CutToWidth(std::u32string_view text, int columns) {
  int width = 0;
  std::size_t n = 0;
  for (; n < text.size(); ++n) {
    int w = CharWidth(text[n]);
    if (width + w > columns) break;
    width += w;
  }
  return text.substr(0, n);
}

std::string WithoutMnemonic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~') {
      // The second tilde is skipped along with the first, so it is not taken as a mnemonic mark of
      // its own.
      if (i + 1 < text.size() && text[i + 1] == '~') out.push_back('~'), ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

ULONG PaletteRgb(int index) {
  static constexpr ULONG ansi[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                     0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (index < 0 || index > 255) return 0;
  if (index < 16) return ansi[index];
  if (index >= 232) {
    ULONG grey = 8 + 10 * static_cast<ULONG>(index - 232);
    return grey << 16 | grey << 8 | grey;
  }
  static constexpr ULONG levels[6] = {0, 95, 135, 175, 215, 255};
  int cube = index - 16;
  // Number 110 is 94 in the cube, with the steps 2, 3 and 4: red 135, green 175, blue 215.
  return levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 | levels[cube % 6];
}

int NearestColour(ULONG rgb, int colours) {
  auto channel = [](ULONG value, int shift) { return static_cast<long>((value >> shift) & 0xFF); };
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < std::clamp(colours, 1, 256); ++i) {
    ULONG candidate = PaletteRgb(i);
    // Weighted as the eye weighs the channels, so a pale grey does not turn into cyan.
    long dr = channel(rgb, 16) - channel(candidate, 16);
    long dg = channel(rgb, 8) - channel(candidate, 8);
    long db = channel(rgb, 0) - channel(candidate, 0);
    long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    // Only a smaller distance replaces the best, so of equal colours the lowest number wins: black
    // is 0, not 16.
    if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

// The cursor is clamped before first_, which keeps first_ <= cursor_ <= text length. All three
// count characters, not bytes.
void FieldEdit::Sync(std::string_view text) {
  text_ = DecodeUtf8(text);
  cursor_ = std::min(cursor_, text_.size());
  first_ = std::min(first_, cursor_);
}

bool FieldEdit::Insert(char32_t c, std::size_t limitBytes) {
  char32_t one[] = {c};
  // The limit is in UTF-8 bytes: "café" already fills a field of 5, though it has 4 characters.
  if (EncodeUtf8(text_).size() + EncodeUtf8({one, 1}).size() > limitBytes) return false;
  text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(cursor_), c);
  ++cursor_;
  return true;
}

// Leaves first_ alone, here as in the other edits, so it may lie past the cursor until the next
// Reveal.
bool FieldEdit::Backspace() {
  if (cursor_ == 0) return false;
  text_.erase(--cursor_, 1);
  return true;
}

bool FieldEdit::Delete() {
  if (cursor_ >= text_.size()) return false;
  text_.erase(cursor_, 1);
  return true;
}

bool FieldEdit::DeleteToStart() {
  if (cursor_ == 0) return false;
  text_.erase(0, cursor_);
  cursor_ = 0;
  return true;
}

bool FieldEdit::DeleteToEnd() {
  if (cursor_ >= text_.size()) return false;
  text_.erase(cursor_);
  return true;
}

void FieldEdit::Left() {
  if (cursor_ > 0) --cursor_;
}

void FieldEdit::Right() {
  if (cursor_ < text_.size()) ++cursor_;
}

void FieldEdit::Click(int column, int columns) {
  // Reveal gives the same first character the field is drawn from, so the column counts from what
  // the user sees. A click on the right half of a wide character lands before it, one past the
  // text at its end.
  std::size_t first = Reveal(columns);
  int width = 0;
  std::size_t at = first;
  while (at < text_.size() && width + CharWidth(text_[at]) <= column) width += CharWidth(text_[at++]);
  cursor_ = at;
}

std::size_t FieldEdit::Reveal(int columns) {
  columns = std::max(columns, 1);
  // Less than, not equal: the cursor behind the last character needs a cell too.
  if (TextWidth(text_) < columns) first_ = 0;
  first_ = std::min(first_, cursor_);
  auto shownUpTo = [&] {
    int width = TextWidth(std::u32string_view(text_).substr(first_, cursor_ - first_));
    // The cursor's own cell must be in sight as well. With ten letters, 5 columns and the cursor
    // at the end, first_ moves on to 6: four letters and the cursor.
    return width + (cursor_ < text_.size() ? CharWidth(text_[cursor_]) : 1);
  };
  while (first_ < cursor_ && shownUpTo() > columns) ++first_;
  return first_;
}

// Gives 0 when the cursor lies left of `first`, which also keeps the subtraction from wrapping
// around.
int FieldEdit::CursorColumn(std::size_t first) const {
  if (first > cursor_) return 0;
  return TextWidth(std::u32string_view(text_).substr(first, cursor_ - first));
}

}  // namespace terminaldriver
