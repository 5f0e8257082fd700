// The terminal driver's drawing: every showing window drawn into curses' virtual screen, the
// terminal brought up to date only when something changed.
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/drivers/firstframe.h"
#include "platform/drivers/terminal/terminal.h"

namespace terminaldriver {

namespace {

// Shown by DrawHelp only when all of it fits across the screen; otherwise the shorter line below
// takes its place.
constexpr char HelpLine[] =
    " Tab focus  Space/Enter press  F2-F4/Alt-1-3/C-PgUp/Dn page  F6 font  Esc close dialog  F10/C-Q quit";
constexpr char ShortHelpLine[] = " Tab focus  Enter press  F2-F4 page  F6 font  Esc close  F10 quit";

// The RGB parameter is asked first, so it wins over a colour index set on the same window. No
// result means that the window names no colour, and the caller falls back to its own choice.
std::optional<ULONG> OwnColour(HWND hwnd, ULONG rgbId, ULONG indexId) {
  for (ULONG id : {rgbId, indexId}) {
    std::string bytes = pm::QueryPresParamBytes(hwnd, id, false);
    // An unset parameter, or one too short to hold a LONG, counts as no colour, so the copy below
    // never reads past the bytes.
    if (bytes.size() < sizeof(LONG)) continue;
    LONG value;
    std::memcpy(&value, bytes.data(), sizeof value);
    // Drops the top byte, so the result is a plain 0xRRGGBB value as NearestColour takes it.
    return id == indexId ? pm::RgbFromColourIndex(value) : static_cast<ULONG>(value) & 0xFFFFFF;
  }
  return std::nullopt;
}

// A window shows the weight, slant and underline of its own font and of the dialog it sits
// in: a font the user gives a page or a dialog reaches the controls whose templates name a
// face of their own. A dialog starts afresh, so a page takes nothing from the notebook's tabs.
Colours ColoursOf(HWND hwnd, WindowClass windowClass, attr_t ownFace, const Colours& inherited) {
  Colours own = inherited;
  own.face = ownFace | (windowClass == WindowClass::Dialog ? A_NORMAL : inherited.face);
  // A colour not set on the window stays the inherited one, for a dialog too: it is only the face
  // that starts afresh there.
  if (auto fg = OwnColour(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX)) own.foreground = fg;
  if (auto bg = OwnColour(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX)) own.background = bg;
  return own;
}

bool OneLine(const WindowInfo& info) {
  switch (info.windowClass) {
    case WindowClass::EntryField:
    case WindowClass::PushButton:
    case WindowClass::RadioButton:
    case WindowClass::CheckBox:
      return true;
    case WindowClass::Static:
      // A text less than two rows high gets the row of its middle. Placed as a box, one with y 8
      // and cy 20 would straddle two rows.
      return info.rect.cy < 2 * PixelsPerRow;
    default:
      return false;
  }
}

// Fills each line with as many words as fit. Runs of spaces and tabs shrink to one space, while
// every newline ends a line, so blank lines in the text are kept.
std::vector<std::string> Wrap(const std::u32string& text, int columns) {
  std::vector<std::string> lines;
  std::u32string line, word;
  auto flushWord = [&] {
    if (word.empty()) return;
    // The 1 is the space between the words: "one two" needs 3 + 1 + 3 = 7 columns and breaks in a
    // width of 5.
    if (!line.empty() && TextWidth(line) + 1 + TextWidth(word) > columns) {
      lines.push_back(EncodeUtf8(line));
      line.clear();
    }
    if (!line.empty()) line.push_back(U' ');
    line += word;
    word.clear();
    // A word wider than a whole line is cut into pieces; the last piece stays in `line`, and the
    // next word may follow it.
    while (TextWidth(line) > columns) {
      std::u32string_view front = CutToWidth(line, columns);
      // A wide character does not fit into a single column. Without this the loop would erase
      // nothing and never end.
      if (front.empty()) break;
      lines.push_back(EncodeUtf8(front));
      line.erase(0, front.size());
    }
  };
  for (char32_t c : text) {
    if (c == U'\n') {
      flushWord();
      lines.push_back(EncodeUtf8(line));
      line.clear();
    } else if (c == U' ' || c == U'\t') {
      flushWord();
    } else {
      word.push_back(c);
    }
  }
  flushWord();
  // A text ending in a newline gets no extra line, but an empty text gives one empty line, so
  // callers always have a line to draw.
  if (!line.empty() || lines.empty()) lines.push_back(EncodeUtf8(line));
  return lines;
}

}  // namespace

short TerminalDriver::Pair(const Colours& colours) {
  if (!colours_) return 0;
  // NearestColour compares up to 256 colours, and drawing asks for the same few again and again,
  // so each answer is kept. The answers hold only as long as colours_ stays the same.
  auto nearest = [this](ULONG rgb) {
    auto [it, added] = nearest_.try_emplace(rgb, 0);
    if (added) it->second = NearestColour(rgb, colours_);
    return it->second;
  };
  // -1 stands for the terminal's own default colour, as curses has it.
  int fg = colours.foreground ? nearest(*colours.foreground) : -1;
  int bg = colours.background ? nearest(*colours.background) : -1;
  // Two different RGB values can round to the same terminal colour, mostly where there are few,
  // and the text would vanish; that case is treated like a missing foreground.
  if (bg >= 0 && (fg < 0 || fg == bg)) {
    // The terminal's own foreground may not show on the window's background.
    ULONG rgb = PaletteRgb(bg);
    // The weights add up to 10, so the sum runs to 2550 and the limit is about its middle. Light
    // grey 0xE5E5E5 gives 2290 and takes black text; blue 0x0000EE gives 238 and takes white.
    int light = 3 * ((rgb >> 16) & 0xFF) + 6 * ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    fg = light > 1280 ? COLOR_BLACK : COLOR_WHITE;
  }
  return PairOf(fg, bg);
}

short TerminalDriver::PairOf(int fg, int bg) {
  if (!colours_) return 0;
  // A pair can name -1 only where the terminal's default colours are in use, so real colours stand
  // in for them here.
  if (!defaultColours_) {
    if (fg < 0) fg = COLOR_WHITE;
    if (bg < 0) bg = COLOR_BLACK;
  }
  // Pair 0 is the terminal's own colours already and needs no place in the table.
  if (fg < 0 && bg < 0) return 0;
  // Both numbers run from -1 to 255, so bg + 1 stays below 512 and no two combinations share a
  // key: white (7) on blue (4) is 8 * 512 + 5 = 4101.
  int key = (fg + 1) * 512 + (bg + 1);
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  // Pairs are never given back, so they can run out. Then 0 draws in the terminal's own colours,
  // and FocusLook and TopTabLook take it as the sign to use reverse video.
  if (nextPair_ >= COLOR_PAIRS || nextPair_ == SHRT_MAX) return 0;
  short pair = nextPair_++;
  init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
  pairs_[key] = pair;
  return pair;
}

// Bold black on grey, as templates colour their controls, is dark grey on grey in many
// terminals: the focus and the page on top have colour pairs of their own instead, and
// reverse video where the terminal has no colours (or no pair is left).
Look TerminalDriver::FocusLook() {
  short pair = PairOf(COLOR_WHITE, COLOR_BLUE);
  return pair ? Look{A_BOLD, pair} : Look{A_REVERSE, 0};
}

Look TerminalDriver::TopTabLook() {
  short pair = PairOf(COLOR_WHITE, COLOR_BLACK);
  return pair ? Look{A_BOLD, pair} : Look{A_REVERSE, 0};
}

// Draws one row of text from `col` on, leaving out what falls outside `clip`. Callers may
// therefore pass positions off the screen, negative ones included, as long as the clip lies on it.
void TerminalDriver::Put(int row, int col, std::u32string_view text, const Cells& clip, attr_t attr,
                         short pair) {
  if (row < clip.row || row >= clip.row + clip.rows) return;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i++];
    wchar_t shown[CCHARW_MAX + 1] = {};
    int n = 0;
    // A control character would move the terminal's cursor instead of filling a cell. The question
    // mark takes the one column CharWidth counts for it.
    shown[n++] = (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? L'?' : static_cast<wchar_t>(c);
    // Combining marks ride on the character before them.
    while (i < text.size() && CharWidth(text[i]) == 0) {
      // Marks beyond what a curses cell can hold are skipped, not carried over to the next cell,
      // and the last element stays the closing null.
      if (n < CCHARW_MAX - 1) shown[n++] = static_cast<wchar_t>(text[i]);
      ++i;
    }
    int width = CharWidth(c);
    // A mark with no character before it has no cell to go into.
    if (width == 0) continue;
    // A wide character that would stick out by half is not drawn, and nothing after it is either.
    if (col + width > clip.col + clip.cols) return;
    // Characters left of the clip are not drawn but still move the column on, so the visible rest
    // stays in place: with the clip at 5 and text from 3, two narrow characters are passed over.
    if (col >= clip.col) {
      cchar_t cell;
      setcchar(&cell, shown, attr, pair, nullptr);
      mvadd_wch(row, col, &cell);
    }
    col += width;
  }
}

// Writes blanks with the given look, which wipes out what was drawn there before; this is how
// later windows cover earlier ones.
void TerminalDriver::Fill(const Cells& cells, const Cells& clip, attr_t attr, short pair) {
  Cells area = cells.Intersect(clip);
  if (area.cols <= 0) return;
  const wchar_t blank[] = {L' ', L'\0'};
  cchar_t cell;
  setcchar(&cell, blank, attr, pair, nullptr);
  for (int r = area.row; r < area.row + area.rows; ++r) mvhline_set(r, area.col, &cell, area.cols);
}

// Render draws in this order, so windows that take input end up above those blocked by a modal
// dialog, and the last one is framed as the active one. Within each group the desktop's order is
// kept.
std::vector<HWND> TerminalDriver::TopLevels() const {
  std::vector<HWND> blocked, open;
  for (HWND hwnd : pm::QueryChildren(HWND_DESKTOP)) {
    std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
    if (!info || !info->showing) continue;
    (info->inputBlocked ? blocked : open).push_back(hwnd);
  }
  blocked.insert(blocked.end(), open.begin(), open.end());
  return blocked;
}

void TerminalDriver::Render() {
  erase();
  // The draw methods fill these anew each time, so places, tabs and cursor always match what is on
  // the screen. A position or reference into them does not outlive the next Render.
  placed_.clear();
  tabs_.clear();
  cursor_.reset();
  // The bottom row belongs to the help line; on a screen of one row the windows have it instead.
  Cells screen{0, 0, std::max(LINES - 1, 1), std::max(COLS, 1)};
  std::vector<HWND> tops = TopLevels();
  for (std::size_t i = 0; i < tops.size(); ++i) {
    // The window is asked for once more, as TopLevels hands back only handles; one without an
    // answer is left out.
    if (std::optional<WindowInfo> info = pm::QueryWindowInfo(tops[i])) {
      DrawTop(tops[i], *info, screen, i + 1 == tops.size());
    }
  }
  // From here on order decides what lies on top: the help line, then the font list, then the
  // message box over everything.
  DrawHelp();
  if (fontList_) DrawFontList();
  if (box_) DrawBox();
  // The field with the focus may lie under the list or the box, where its cursor would shine
  // through.
  bool showCursor = cursor_ && !fontList_ && !box_;
  if (showCursor != cursorShown_) {
    curs_set(showCursor ? 1 : 0);
    cursorShown_ = showCursor;
  }
  // Must follow all the drawing, since each character put moves curses' position, and the
  // terminal's cursor is left at the last one.
  if (showCursor) move(cursor_->first, cursor_->second);
  wnoutrefresh(stdscr);
  // Sends only the cells that differ from what the terminal shows, so erasing and redrawing
  // everything causes no flicker.
  doupdate();
  drivers::ReportFirstFrame();
  dirty_ = false;
}

// A line along the cells' edges, corners included.
void TerminalDriver::DrawBorder(const Cells& box, const Cells& clip, attr_t attr, short pair) {
  std::u32string h = DecodeUtf8(Line("─", "-")), v = DecodeUtf8(Line("│", "|"));
  std::u32string top = DecodeUtf8(Line("┌", "+")), bottom = DecodeUtf8(Line("└", "+"));
  // A box of fewer than two columns still gets both its corners, as the count simply falls to
  // zero; callers see to the size.
  for (int i = 0; i < box.cols - 2; ++i) top += h, bottom += h;
  top += DecodeUtf8(Line("┐", "+"));
  bottom += DecodeUtf8(Line("┘", "+"));
  Put(box.row, box.col, top, clip, attr, pair);
  for (int r = box.row + 1; r < box.row + box.rows - 1; ++r) {
    Put(r, box.col, v, clip, attr, pair);
    Put(r, box.col + box.cols - 1, v, clip, attr, pair);
  }
  Put(box.row + box.rows - 1, box.col, bottom, clip, attr, pair);
}

void TerminalDriver::DrawFrame(const Cells& outer, const std::string& title, bool active, short pair) {
  Cells all{0, 0, LINES, COLS};
  DrawBorder(outer, all, active ? A_BOLD : A_NORMAL, pair);
  int inner = std::max(outer.cols - 2, 0);
  // Of the inner width, two columns go to the blanks around the title and at least two stay border
  // line. A frame 20 wide has 18 inside and shows up to 14 columns of title.
  if (!title.empty() && inner > 4) {
    std::u32string text = U" " + std::u32string(CutToWidth(DecodeUtf8(title), inner - 4)) + U" ";
    int col = outer.col + 1 + (inner - TextWidth(text)) / 2;
    Put(outer.row, col, text, all, active ? A_REVERSE | A_BOLD : A_NORMAL, pair);
  }
}

void TerminalDriver::DrawTop(HWND hwnd, const WindowInfo& info, const Cells& area, bool active) {
  constexpr ULONG Borders = FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER | FCF_SIZEBORDER;
  // A border takes one cell on each side, added around the window's size and not taken from it:
  // 640 × 400 pixels make 80 × 25 cells inside an outer 82 × 27.
  int border = (info.frameFlags & Borders) ? 1 : 0;
  int rows = RowsOf(info.rect.cy), cols = ColumnsOf(info.rect.cx);
  // A terminal has nowhere to put a minimised window: it shows at its restored size.
  if (info.style & WS_MINIMIZED) {
    rows = RowsOf(WinQueryWindowUShort(hwnd, QWS_CYRESTORE));
    cols = ColumnsOf(WinQueryWindowUShort(hwnd, QWS_CXRESTORE));
  }
  if (info.style & WS_MAXIMIZED) {
    // Replaces the size worked out above, the restored one of a minimised window too.
    rows = std::max(area.rows - 2 * border, 1);
    cols = std::max(area.cols - 2 * border, 1);
  } else {
    // A size stored by a display whose character box is smaller than a cell can leave the
    // controls more room than the window has: the window grows to hold them, as far as the
    // screen allows.
    for (HWND child : pm::QueryChildren(hwnd)) {
      std::optional<WindowInfo> childInfo = pm::QueryWindowInfo(child);
      if (!childInfo || !childInfo->visible) continue;
      // With a parent of 0 rows, ChildCells gives the row as a negative distance from the bottom
      // edge. A box at y 32 with cy 16 comes out at row -3, so the window needs 3 rows.
      Cells needs = ChildCells(childInfo->rect, 0, OneLine(*childInfo));
      rows = std::max(rows, std::min(-needs.row, area.rows - 2 * border));
      cols = std::max(cols, std::min(needs.col + needs.cols, area.cols - 2 * border));
    }
  }
  // A terminal has one screen: top-level windows sit in its middle, wherever they were put.
  Cells outer{area.row + std::max(0, (area.rows - rows - 2 * border) / 2),
              area.col + std::max(0, (area.cols - cols - 2 * border) / 2), rows + 2 * border,
              cols + 2 * border};
  Cells client{outer.row + border, outer.col + border, rows, cols};
  // A top-level window inherits nothing; colours neither it nor a child sets stay the terminal's
  // own.
  Colours colours = ColoursOf(hwnd, info.windowClass, OwnFace(hwnd), {});
  short pair = Pair(colours);
  Fill(outer, area, A_NORMAL, pair);
  if (border) DrawFrame(outer, info.text, active, pair);
  // Entered before its children, here and in DrawWindow, so that in placed_ a window further on
  // lies on top of those before it.
  placed_.push_back({hwnd, info.windowClass, client.Intersect(area), 0});
  // `client` may be larger than the screen. Children are placed by its full size and cut by the
  // clip, so a cramped terminal does not shift them.
  DrawChildren(hwnd, info.windowClass, client, client.Intersect(area), colours);
}

void TerminalDriver::DrawChildren(HWND parent, WindowClass parentClass, const Cells& cells,
                                  const Cells& clip, const Colours& colours) {
  std::vector<HWND> children = pm::QueryChildren(parent);
  std::vector<std::pair<HWND, WindowInfo>> order;
  // Walked backwards, so that the first child in the core's list is drawn last and covers its
  // siblings.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    std::optional<WindowInfo> info = pm::QueryWindowInfo(*it);
    if (info && info->visible) order.emplace_back(*it, std::move(*info));
  }
  // Group boxes lie under the controls they gather.
  std::stable_partition(order.begin(), order.end(),
                        [](const auto& child) { return child.second.windowClass == WindowClass::GroupBox; });
  for (const auto& [child, info] : order) {
    Cells at = cells;
    // Pages fill the notebook's page area as the terminal draws it.
    if (parentClass != WindowClass::PageArea) {
      // Rows are counted from the parent's bottom edge, so this takes the height the parent was
      // drawn with, not its pixel height. The result is relative to the parent, and the next two
      // lines move it to the screen.
      at = ChildCells(info.rect, cells.rows, OneLine(info));
      at.row += cells.row;
      at.col += cells.col;
    }
    DrawWindow(child, info, at, clip, colours);
  }
}

// Draws one window and then its children, passing down its colours and the visible part of its
// cells, so a child cannot draw outside its parent.
void TerminalDriver::DrawWindow(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                                const Colours& inherited) {
  Colours colours = ColoursOf(hwnd, info.windowClass, OwnFace(hwnd), inherited);
  Cells visible = cells.Intersect(clip);
  int textOffset = 0;
  switch (info.windowClass) {
    case WindowClass::Static: DrawStatic(info, cells, clip, colours); break;
    case WindowClass::GroupBox: DrawGroupBox(info, cells, clip, colours); break;
    case WindowClass::EntryField: textOffset = DrawField(hwnd, info, cells, clip, colours); break;
    case WindowClass::PushButton:
    case WindowClass::RadioButton:
    // A push button may be drawn wider than its control, so the cells kept in placed_ are the ones
    // DrawButton gives back.
    case WindowClass::CheckBox: visible = DrawButton(hwnd, info, cells, clip, colours); break;
    case WindowClass::Notebook:
      placed_.push_back({hwnd, info.windowClass, visible, 0});
      DrawNotebook(hwnd, cells, clip, colours);
      // DrawNotebook draws the page area itself, in the place left under the tabs; going on would
      // enter the notebook twice.
      return;
    case WindowClass::Dialog:
    case WindowClass::PageArea:
      Fill(cells, clip, A_NORMAL, Pair(colours));
      break;
    default: break;
  }
  placed_.push_back({hwnd, info.windowClass, visible, textOffset});
  if (Container(info.windowClass)) DrawChildren(hwnd, info.windowClass, cells, visible, colours);
}

void TerminalDriver::DrawStatic(const WindowInfo& info, const Cells& cells, const Cells& clip,
                                const Colours& colours) {
  short pair = Pair(colours);
  attr_t attr = info.enabled ? A_NORMAL : A_DIM;
  Fill(cells, clip, attr, pair);
  std::u32string text = DecodeUtf8((info.style & DT_MNEMONIC) ? WithoutMnemonic(info.text) : info.text);
  std::vector<std::string> lines;
  // Wrapping needs more than one row; otherwise the text is shown up to its first newline and cut
  // at the control's width.
  if (cells.rows > 1 && (info.style & DT_WORDBREAK)) {
    lines = Wrap(text, cells.cols);
  } else {
    lines.push_back(EncodeUtf8(text.substr(0, text.find(U'\n'))));
  }
  int count = std::min<int>(static_cast<int>(lines.size()), cells.rows);
  int first = cells.row;
  // With 5 rows and 2 lines, centring starts 1 row down and bottom alignment 3. Lines beyond the
  // height are dropped, so the difference is never negative.
  if (info.style & DT_VCENTER) first += (cells.rows - count) / 2;
  if (info.style & DT_BOTTOM) first += cells.rows - count;
  for (int i = 0; i < count; ++i) {
    std::u32string line = DecodeUtf8(lines[i]);
    std::u32string_view shown = CutToWidth(line, cells.cols);
    int spare = cells.cols - TextWidth(shown);
    int col = cells.col + ((info.style & DT_CENTER) ? spare / 2 : (info.style & DT_RIGHT) ? spare : 0);
    // The font's face goes on the text but not into the Fill above, so an underlined font does not
    // underline the empty cells.
    Put(first + i, col, shown, clip, attr | colours.face, pair);
  }
}

void TerminalDriver::DrawGroupBox(const WindowInfo& info, const Cells& cells, const Cells& clip,
                                  const Colours& colours) {
  short pair = Pair(colours);
  // Smaller than this, opposite edges would fall on the same cells. The inside is not filled, so
  // the parent's background stays.
  if (cells.rows < 2 || cells.cols < 2) return;
  DrawBorder(cells, clip, A_NORMAL, pair);
  std::string title = WithoutMnemonic(info.text);
  if (!title.empty() && cells.cols > 4) {
    // The title with its two blanks takes at most cols - 2 columns from the second one on, so both
    // corners stay.
    std::u32string text = U" " + std::u32string(CutToWidth(DecodeUtf8(title), cells.cols - 4)) + U" ";
    Put(cells.row, cells.col + 1, text, clip, colours.face, pair);
  }
}

int TerminalDriver::DrawField(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                              const Colours& colours) {
  // The editing state is made from the window's text the first time the field is drawn and lives
  // on in fields_. Later draws show that state and do not read info.text, so a text changed by the
  // program must reach it through Sync.
  auto found = fields_.find(hwnd);
  if (found == fields_.end()) {
    found = fields_.emplace(hwnd, FieldEdit{}).first;
    found->second.Sync(info.text);
  }
  FieldEdit& edit = found->second;
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  Colours look = colours;
  // A field shows its own background inside, white unless it has one.
  look.background = OwnColour(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX).value_or(0xFFFFFF);
  if (!look.foreground) look.foreground = 0x000000;
  short pair = Pair(look);
  attr_t attr = A_UNDERLINE | (info.enabled ? A_NORMAL : A_DIM);
  if (focused) {
    Look focus = FocusLook();
    attr |= focus.attr;
    pair = focus.pair;
  }
  // An entry field is always drawn one row high, whatever the height of its control.
  Cells line{cells.row, cells.col, 1, cells.cols};
  Fill(line, clip, attr, pair);
  // A field the user is not in shows its text from the start.
  std::size_t first = focused ? edit.Reveal(cells.cols) : 0;
  std::u32string text = edit.Characters().substr(first);
  // One star for each character, put in only after scrolling, and into a copy: the edited text
  // itself is untouched.
  if (info.style & ES_UNREADABLE) text.assign(text.size(), U'*');
  std::u32string_view shown = CutToWidth(text, cells.cols);
  int offset = 0;
  // Alignment applies only while the whole text fits with a cell to spare for the cursor; a longer
  // text scrolls from the left edge. In 10 columns, 4 letters leave 6 spare: centred they start at
  // 3, right-aligned at 5, with the last cell left for the cursor.
  if (first == 0 && TextWidth(edit.Characters()) < cells.cols) {
    int spare = cells.cols - TextWidth(shown);
    if (info.style & ES_CENTER) offset = spare / 2;
    else if (info.style & ES_RIGHT) offset = spare - 1;
  }
  Put(cells.row, cells.col + offset, shown, clip, attr | colours.face, pair);
  if (focused) {
    int col = std::min(cells.col + offset + edit.CursorColumn(first), cells.col + cells.cols - 1);
    // A cursor outside the visible part is not set, and Render then hides it.
    if (clip.Contains(cells.row, col)) cursor_ = {cells.row, col};
  }
  // DrawWindow keeps this in placed_, as the cells alone do not tell where an aligned text begins.
  return offset;
}

Cells TerminalDriver::DrawButton(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                                 const Colours& colours) {
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  short pair = Pair(colours);
  attr_t state = info.enabled ? A_NORMAL : A_DIM;
  std::u32string label = DecodeUtf8(WithoutMnemonic(info.text));
  Cells line{cells.row, cells.col, 1, cells.cols};
  // Without the focus this carries the button's own colours, so the drawing below needs no second
  // case.
  Look focus = focused ? FocusLook() : Look{A_NORMAL, pair};
  if (info.windowClass == WindowClass::PushButton) {
    attr_t attr = state | focus.attr | ((info.style & BS_DEFAULT) ? A_BOLD : A_NORMAL);
    // The clip is the visible part of the parent, so a widened button stays inside it.
    line = ButtonCells(line, TextWidth(label), clip);
    Fill(line, clip, attr, focus.pair);
    std::u32string shown = ButtonLabel(label, line.cols, DecodeUtf8(Line("…", "...")));
    Put(cells.row, line.col, U"[", clip, attr, focus.pair);
    // Centred over the full width, brackets included: "OK" in 12 columns starts 5 in. ButtonLabel
    // has already cut the text to fit between the brackets.
    Put(cells.row, line.col + (line.cols - TextWidth(shown)) / 2, shown, clip, attr | colours.face, focus.pair);
    Put(cells.row, line.col + line.cols - 1, U"]", clip, attr, focus.pair);
    return line.Intersect(clip);
  }
  Fill(line, clip, state, pair);
  std::u32string mark;
  if (info.windowClass == WindowClass::RadioButton) {
    mark = info.checkState ? DecodeUtf8(Line("(•)", "(*)")) : U"( )";
  } else {
    mark = info.checkState == 1 ? U"[x]" : info.checkState == 2 ? U"[-]" : U"[ ]";
  }
  Put(cells.row, cells.col, mark, clip, state, pair);
  // The label may run on past the control: a terminal cell is wider than the text it holds.
  int room = std::max(cells.cols, clip.col + clip.cols - cells.col) - 4;
  std::u32string_view shown = CutToWidth(label, std::max(room, 0));
  // Only the label shows the focus; the mark keeps the control's own colours.
  Put(cells.row, cells.col + 4, shown, clip, state | focus.attr | colours.face, focus.pair);
  // A label running on past the control is not part of the cells given back.
  return line.Intersect(clip);
}

void TerminalDriver::DrawNotebook(HWND hwnd, const Cells& cells, const Cells& clip, const Colours& colours) {
  std::optional<pm::NotebookInfo> book = pm::QueryNotebook(hwnd);
  if (!book) return;
  Fill(cells, clip, A_NORMAL, Pair(colours));
  // The tabs run along the top whatever side the notebook's style puts them on: a terminal
  // row holds them all and leaves the page its full width.
  Colours tabColours = colours;
  if (book->majorTabBackground) tabColours.background = book->majorTabBackground;
  if (book->majorTabForeground) tabColours.foreground = book->majorTabForeground;
  short tabPair = Pair(tabColours);
  int col = cells.col;
  for (std::size_t i = 0; i < book->pages.size(); ++i) {
    const pm::NotebookPage& page = book->pages[i];
    bool top = page.id == book->topPage;
    std::u32string label = DecodeUtf8(WithoutMnemonic(page.tabText));
    // Brackets and blanks are equally wide, so the tabs do not move when another page comes to the
    // top.
    std::u32string text = (top ? U"[" : U" ") + label + (top ? U"]" : U" ");
    int room = cells.col + cells.cols - col;
    // Tabs past the right edge are neither drawn nor entered in tabs_.
    if (room <= 0) break;
    std::u32string_view shown = CutToWidth(text, room);
    Look look = top ? TopTabLook() : Look{A_NORMAL, tabPair};
    Put(cells.row, col, shown, clip, look.attr | colours.face, look.pair);
    // Keeps the page's index and the cells as drawn, a cut tab with only its visible part.
    tabs_.push_back({hwnd, i, Cells{cells.row, col, 1, TextWidth(shown)}.Intersect(clip)});
    col += TextWidth(shown) + 1;
  }
  // The tabs and the rule take two rows; with fewer than three there is none left for a page, and
  // the page area is not drawn or placed.
  if (cells.rows < 3) return;
  std::u32string rule;
  for (int i = 0; i < cells.cols; ++i) rule += DecodeUtf8(Line("─", "-"));
  Put(cells.row + 1, cells.col, rule, clip, A_NORMAL, Pair(colours));
  Cells area{cells.row + 2, cells.col, cells.rows - 2, cells.cols};
  Colours pageColours = colours;
  // Only the background comes from the notebook's page colour; the foreground is passed down as it
  // was.
  if (book->pageBackground) pageColours.background = book->pageBackground;
  // The page area's own rectangle is not used: it gets the cells below the rule, and DrawChildren
  // then gives each visible page all of them.
  if (std::optional<WindowInfo> areaInfo = pm::QueryWindowInfo(book->pageArea); areaInfo && areaInfo->visible) {
    DrawWindow(book->pageArea, *areaInfo, area, area.Intersect(clip), pageColours);
  }
}

void TerminalDriver::DrawHelp() {
  // A screen of one row belongs to the windows, as in Render.
  if (LINES < 2) return;
  Cells line{LINES - 1, 0, 1, COLS};
  Fill(line, line, A_REVERSE, 0);
  std::u32string help = DecodeUtf8(HelpLine);
  if (TextWidth(help) > COLS) help = DecodeUtf8(ShortHelpLine);
  Put(LINES - 1, 0, CutToWidth(help, COLS), line, A_REVERSE, 0);
}

void TerminalDriver::DrawBox() {
  const pm::MessageBoxRequest& request = *box_->request;
  std::string caption = request.caption ? request.caption : "";
  // Leaves two columns free on each side, but is no wider than 60 and no narrower than 10; below,
  // the box shrinks to its contents. At 80 columns the text wraps at 56, and if the longest line
  // has 20, the box is 24 wide.
  int width = std::clamp(COLS - 4, 10, 60);
  std::vector<std::string> lines = Wrap(DecodeUtf8(request.text), width - 4);
  int buttonsWidth = 0;
  // "[ " and " ]" take four columns and the gap to the next button one.
  for (const BoxButton& b : box_->buttons) buttonsWidth += static_cast<int>(std::strlen(b.text)) + 5;
  int longest = std::max(buttonsWidth, TextWidth(DecodeUtf8(caption)) + 4);
  for (const std::string& line : lines) longest = std::max(longest, TextWidth(DecodeUtf8(line)));
  width = std::min(width, longest + 4);
  // Two borders, a blank row and the row of buttons come on top of the text.
  int height = static_cast<int>(lines.size()) + 4;
  Cells outer{std::max(0, (LINES - 1 - height) / 2), std::max(0, (COLS - width) / 2), height, width};
  Cells all{0, 0, LINES, COLS};
  Fill(outer, all, A_NORMAL, 0);
  DrawFrame(outer, caption, true, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::u32string line = DecodeUtf8(lines[i]);
    Put(outer.row + 1 + static_cast<int>(i), outer.col + 2, CutToWidth(line, width - 4), all, A_NORMAL, 0);
  }
  // The sum counts a gap after the last button too, which is not drawn; the 1 makes up for it.
  int col = outer.col + (width - buttonsWidth + 1) / 2;
  int row = outer.row + height - 2;
  // Filled again at every drawing in the order of the buttons, so an index into one fits the
  // other.
  box_->buttonCells.clear();
  for (std::size_t i = 0; i < box_->buttons.size(); ++i) {
    std::u32string text = U"[ " + DecodeUtf8(box_->buttons[i].text) + U" ]";
    Put(row, col, text, all, i == box_->chosen ? A_REVERSE : A_NORMAL, 0);
    box_->buttonCells.push_back({row, col, 1, TextWidth(text)});
    col += TextWidth(text) + 1;
  }
}

void TerminalDriver::DrawFontList() {
  std::string current = pm::QueryFont(fontList_->target);
  int width = 4;
  // Two columns for the border, two for the mark before the name and two to spare.
  for (const char* font : FontChoices) width = std::max(width, static_cast<int>(std::strlen(font)) + 6);
  for (const char* line : FontListNote) width = std::max(width, TextWidth(DecodeUtf8(line)) + 4);
  int count = static_cast<int>(std::size(FontChoices));
  int notes = static_cast<int>(std::size(FontListNote));
  // Two borders and the blank row between the choices and the notes.
  int height = count + notes + 3;
  Cells outer{std::max(0, (LINES - 1 - height) / 2), std::max(0, (COLS - width) / 2), height, width};
  Cells all{0, 0, LINES, COLS};
  Fill(outer, all, A_NORMAL, 0);
  DrawFrame(outer, "Font", true, 0);
  for (int i = 0; i < count; ++i) {
    // Both prefixes are two columns wide, so the names line up whether or not one is the window's
    // current font.
    std::string text = std::string(current == FontChoices[i] ? "* " : "  ") + FontChoices[i];
    // Each choice shows what the terminal will make of it.
    attr_t attr = static_cast<std::size_t>(i) == fontList_->chosen ? A_REVERSE : A_NORMAL;
    Put(outer.row + 1 + i, outer.col + 1, DecodeUtf8(text), all, attr | Attributes(FaceOf(FontChoices[i])), 0);
  }
  for (int i = 0; i < notes; ++i) {
    Put(outer.row + 2 + count + i, outer.col + 2, DecodeUtf8(FontListNote[i]), all, A_DIM, 0);
  }
  // The whole frame, border included: choice i is on row cells.row + 1 + i, which whoever looks up
  // a row in it must allow for.
  fontList_->cells = outer;
}

}  // namespace terminaldriver
