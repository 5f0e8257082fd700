// The test terminal: cursor moves, scrolling regions, index, colours and UTF-8 text.
#include "tests/vio/terminal_replay.h"

#include <algorithm>
#include <cstdlib>

namespace vio_test {

namespace {

// Plays a program's terminal output into a grid of glyphs and attributes, so that tests can look
// at the resulting screen. Feed cuts the bytes into characters, line controls and escape
// sequences; Control moves the cursor or sets the scrolling region and hands colours to Graphic,
// while Print and Index change the cells. They share the cursor, the region, the current attribute
// and a pending line wrap. Input it does not know is noted in problems_ and skipped. Output may be
// fed in pieces cut anywhere, as long as they come in order.
constexpr char Escape = '\x1b';
// The screen's colour numbers count blue, green, red from the lowest bit; ANSI's red first.
constexpr unsigned char FromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A missing number becomes 0, which the cursor and region sequences take as their default: ""
// gives {0} and "5;" gives {5, 0}.
std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers;
  std::string current;
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current += c;
    }
  }
  numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
  return numbers;
}

// Length of the UTF-8 character that starts with `lead`; 0 for a byte no character starts with.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

TerminalReplay::TerminalReplay(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows * columns), bottom_(rows - 1) {}

void TerminalReplay::Feed(std::string_view bytes) {
  partial_.append(bytes);
  // A view into partial_, which must therefore stay unchanged until the loop is done.
  std::string_view rest = partial_;
  while (!rest.empty()) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead == Escape) {
      // Leaving the loop keeps the unfinished sequence for the next call.
      if (rest.size() < 2) break;
      if (rest[1] == 'D') {
        Index();
        rest.remove_prefix(2);
        continue;
      }
      if (rest[1] != '[') {
        problems_.push_back("escape followed by " + std::string(1, rest[1]));
        rest.remove_prefix(2);
        continue;
      }
      // The first byte that is no parameter ends the sequence: in ESC [2;5H it is the H at index
      // 5, and "2;5" is passed on.
      const auto final = rest.find_first_not_of("0123456789;?", 2);
      if (final == std::string_view::npos) break;
      Control(rest.substr(2, final - 2), rest[final]);
      rest.remove_prefix(final + 1);
    } else if (lead == '\r') {
      column_ = 0;
      pendingWrap_ = false;
      rest.remove_prefix(1);
    } else if (lead == '\n') {
      // Moves down only; the column stays until a carriage return.
      Index();
      rest.remove_prefix(1);
    } else if (lead < 0x20 || lead == 0x7F) {
      problems_.push_back("control byte " + std::to_string(lead) + " sent as it is");
      rest.remove_prefix(1);
    } else {
      const std::size_t length = Utf8Length(lead);
      if (length == 0) {
        problems_.push_back("byte " + std::to_string(lead) + " starts no UTF-8 character");
        rest.remove_prefix(1);
        continue;
      }
      if (rest.size() < length) break;
      // The shift leaves the lead byte's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for
      // four. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
      char32_t glyph = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) glyph = glyph << 6 | (rest[i] & 0x3F);
      Print(glyph);
      rest.remove_prefix(length);
    }
  }
  // The copy is made before partial_ is overwritten, since rest points into it.
  partial_ = std::string(rest);
}

void TerminalReplay::Control(std::string_view parameters, char final) {
  const std::vector<int> numbers = Numbers(parameters);
  switch (final) {
    case 'H': {
      const int row = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      const int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1;
      // Positions arrive counted from 1 and are held at the screen's edge: row 99 of 25 becomes
      // index 24.
      row_ = std::min(row, rows_) - 1;
      column_ = std::min(column, columns_) - 1;
      pendingWrap_ = false;
      break;
    }
    case 'r': {
      const int top = numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1;
      const int bottom = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : rows_;
      top_ = top - 1;
      bottom_ = std::min(bottom, rows_) - 1;
      // Setting a region also sends the cursor home, as terminals do.
      row_ = 0;
      column_ = 0;
      pendingWrap_ = false;
      break;
    }
    case 'm':
      Graphic(numbers);
      break;
    case 'n':  // a status query; the answer goes to the program, not to the screen
      break;
    default:
      problems_.push_back("unknown control sequence ending in " + std::string(1, final));
  }
}

void TerminalReplay::Graphic(const std::vector<int>& codes) {
  // The low four bits hold the foreground, the next three the background and the top one blinking.
  // "0;97;44" goes from 0x07 to 0x0F to 0x1F. A plain foreground code also clears the brightness
  // bit.
  for (int code : codes) {
    if (code == 0) {
      attribute_ = 7;
    } else if (code == 5) {
      attribute_ |= 0x80;
    } else if (code >= 30 && code <= 37) {
      attribute_ = (attribute_ & 0xF0) | FromAnsi[code - 30];
    } else if (code >= 90 && code <= 97) {
      attribute_ = (attribute_ & 0xF0) | 0x08 | FromAnsi[code - 90];
    } else if (code >= 40 && code <= 47) {
      attribute_ = (attribute_ & 0x8F) | FromAnsi[code - 40] << 4;
    } else {
      problems_.push_back("unknown colour code " + std::to_string(code));
    }
  }
}

void TerminalReplay::Index() {
  pendingWrap_ = false;
  // Only the region's last row scrolls. Below the region the cursor moves down and stops at the
  // last row of the screen.
  if (row_ != bottom_) {
    row_ = std::min(row_ + 1, rows_ - 1);
    return;
  }
  // Runs downwards so that each row is read before it is overwritten; the region's top row is
  // lost.
  for (int row = top_; row < bottom_; ++row) {
    std::copy_n(cells_.begin() + (row + 1) * columns_, columns_, cells_.begin() + row * columns_);
  }
  std::fill_n(cells_.begin() + bottom_ * columns_, columns_, ShownCell{});
}

void TerminalReplay::Print(char32_t glyph) {
  // The wrap waits for the next character, so filling the last cell of the bottom row does not
  // scroll by itself.
  if (pendingWrap_) {
    column_ = 0;
    Index();
  }
  cells_[row_ * columns_ + column_] = {glyph, attribute_};
  if (column_ + 1 < columns_) {
    ++column_;
  } else {
    pendingWrap_ = true;
  }
}

std::string TerminalReplay::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    const char32_t glyph = At(row, column).glyph;
    // One character per cell, whatever the glyph, so an index into the text is also a column.
    text += glyph < 0x80 ? char(glyph) : '?';
  }
  return text;
}

}  // namespace vio_test
