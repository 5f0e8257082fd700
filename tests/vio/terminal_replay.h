// A small terminal for tests: replays what the text screen sent and shows the result, so a
// test can compare what a user would see with the screen model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vio_test {

struct ShownCell {
  char32_t glyph = U' ';
  unsigned char attribute = 7;  // the screen's colour byte, read back from the SGR codes
};

class TerminalReplay {
 public:
  TerminalReplay(int rows, int columns);

  // Feeds bytes the program wrote. Anything the replay does not know is recorded as a
  // problem rather than guessed at.
  void Feed(std::string_view bytes);

  const ShownCell& At(int row, int column) const { return cells_[row * columns_ + column]; }
  void Put(int row, int column, char32_t glyph) { cells_[row * columns_ + column].glyph = glyph; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  std::string RowText(int row) const;  // glyphs below 0x80 as they are, others as '?'

 private:
  void Control(std::string_view parameters, char final);
  void Graphic(const std::vector<int>& codes);
  void Index();
  void Print(char32_t glyph);

  int rows_;
  int columns_;
  std::vector<ShownCell> cells_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  int top_ = 0;
  int bottom_;
  unsigned char attribute_ = 7;
  std::string partial_;  // an escape sequence or UTF-8 character cut between two feeds
  std::vector<std::string> problems_;
};

}  // namespace vio_test
