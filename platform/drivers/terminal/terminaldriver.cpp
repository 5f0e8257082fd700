// The terminal driver: every showing window drawn into curses' virtual screen, the terminal
// brought up to date only when something changed, and keys and mouse clicks reported through
// the core's input functions. Between ticks the process sleeps in poll().
#include "platform/drivers/terminal/terminaldriver.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drivers/firstframe.h"
#include "platform/drivers/terminal/cells.h"
#include "platform/vio/vio.h"

namespace terminaldriver {

namespace {

using pm::WindowClass;
using pm::WindowInfo;

constexpr int Ctrl(char c) { return c & 0x1F; }
constexpr int Escape = 27;
constexpr int Delete = 127;

// Fonts the user can give a page: a terminal shows none of them, but the program stores
// and applies the choice as it would on a desktop.
constexpr const char* FontChoices[] = {"8.Helv",       "9.WarpSans",   "10.Helvetica",
                                       "12.Helvetica", "14.Helvetica", "12.Helvetica.Bold",
                                       "10.Courier",   "12.Times New Roman"};

constexpr char HelpLine[] =
    " Tab focus  Space/Enter press  F2-F4/Alt-1-3/C-PgUp/Dn page  F6 font  Esc close dialog  F10/C-Q quit";
constexpr char ShortHelpLine[] = " Tab focus  Enter press  F2-F4 page  F6 font  Esc close  F10 quit";

// The self-pipe that wakes poll(): written by Wake and by the window-size signal.
int wakeWrite = -1;
volatile sig_atomic_t resized = 0;

void OnWindowSize(int) {
  int saved = errno;
  resized = 1;
  if (wakeWrite >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite, &byte, 1);
  }
  errno = saved;
}

platform::Milliseconds Now() { return platform::CurrentTimeSource().Monotonic(); }

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::optional<ULONG> OwnColour(HWND hwnd, ULONG rgbId, ULONG indexId) {
  for (ULONG id : {rgbId, indexId}) {
    std::string bytes = pm::QueryPresParamBytes(hwnd, id, false);
    if (bytes.size() < sizeof(LONG)) continue;
    LONG value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return id == indexId ? pm::RgbFromColourIndex(value) : static_cast<ULONG>(value) & 0xFFFFFF;
  }
  return std::nullopt;
}

// The colours a window shows, given what its parent shows.
struct Colours {
  std::optional<ULONG> foreground;
  std::optional<ULONG> background;
};

Colours ColoursOf(HWND hwnd, const Colours& inherited) {
  Colours own = inherited;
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
      return info.rect.cy < 2 * UnitsPerRow;
    default:
      return false;
  }
}

bool Focusable(WindowClass c) {
  return c == WindowClass::EntryField || c == WindowClass::PushButton || c == WindowClass::RadioButton ||
         c == WindowClass::CheckBox;
}

bool Container(WindowClass c) {
  return c == WindowClass::Dialog || c == WindowClass::Notebook || c == WindowClass::PageArea;
}

std::vector<std::string> Wrap(const std::u32string& text, int columns) {
  std::vector<std::string> lines;
  std::u32string line, word;
  auto flushWord = [&] {
    if (word.empty()) return;
    if (!line.empty() && TextWidth(line) + 1 + TextWidth(word) > columns) {
      lines.push_back(EncodeUtf8(line));
      line.clear();
    }
    if (!line.empty()) line.push_back(U' ');
    line += word;
    word.clear();
    while (TextWidth(line) > columns) {
      std::u32string_view front = CutToWidth(line, columns);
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
  if (!line.empty() || lines.empty()) lines.push_back(EncodeUtf8(line));
  return lines;
}

struct BoxButton {
  ULONG id;
  const char* text;
};

std::vector<BoxButton> BoxButtons(ULONG style) {
  std::vector<BoxButton> buttons;
  switch (style & MB_BUTTONS) {
    case MB_OKCANCEL: buttons = {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}}; break;
    case MB_RETRYCANCEL: buttons = {{MBID_RETRY, "Retry"}, {MBID_CANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{MBID_ABORT, "Abort"}, {MBID_RETRY, "Retry"}, {MBID_IGNORE, "Ignore"}};
      break;
    case MB_YESNO: buttons = {{MBID_YES, "Yes"}, {MBID_NO, "No"}}; break;
    case MB_YESNOCANCEL: buttons = {{MBID_YES, "Yes"}, {MBID_NO, "No"}, {MBID_CANCEL, "Cancel"}}; break;
    case MB_CANCEL: buttons = {{MBID_CANCEL, "Cancel"}}; break;
    case MB_ENTER: buttons = {{MBID_ENTER, "Enter"}}; break;
    case MB_ENTERCANCEL: buttons = {{MBID_ENTER, "Enter"}, {MBID_CANCEL, "Cancel"}}; break;
    default: buttons = {{MBID_OK, "OK"}}; break;
  }
  if (style & MB_HELP) buttons.push_back({MBID_HELP, "Help"});
  return buttons;
}

// One key as read: a character, or a curses key code; `alt` when Escape came just before.
struct Key {
  int code = 0;
  bool function = false;
  bool alt = false;
  bool Is(int c) const { return !alt && code == c; }
};

class TerminalDriver;
TerminalDriver* live = nullptr;

class TerminalDriver final : public pm::Driver {
 public:
  TerminalDriver() = default;
  ~TerminalDriver() override { Stop(); }
  TerminalDriver(const TerminalDriver&) = delete;
  TerminalDriver& operator=(const TerminalDriver&) = delete;

  bool Start();
  void Stop();

  // The core's pixels are dialog units: 4 × 8 of them make one cell.
  pm::FontMetrics SystemFont() override { return {UnitsPerColumn, UnitsPerRow}; }
  pm::Size DesktopSize() override {
    return {std::max(COLS, 1) * UnitsPerColumn, std::max(LINES - 1, 1) * UnitsPerRow};
  }

  void WindowCreated(HWND hwnd) override;
  void WindowChanged(HWND hwnd, ULONG changes) override;
  void WindowDestroyed(HWND hwnd) override;
  void WaitForInput(std::optional<platform::Milliseconds> deadline) override;
  void Wake() override;
  void Alarm(ULONG) override {
    if (screen_) beep();
  }
  ULONG MessageBox(const pm::MessageBoxRequest& request) override;

 private:
  struct Placed {
    HWND hwnd = 0;
    WindowClass windowClass = WindowClass::Static;
    Cells cells;
    int textOffset = 0;
  };
  struct Tab {
    HWND notebook = 0;
    std::size_t index = 0;
    Cells cells;
  };
  struct Box {
    const pm::MessageBoxRequest* request = nullptr;
    std::vector<BoxButton> buttons;
    std::size_t chosen = 0;
    std::vector<Cells> buttonCells;
    std::optional<ULONG> result;
  };
  struct FontList {
    HWND target = 0;
    std::size_t chosen = 0;
    Cells cells;
  };

  // ---- drawing ----
  void Render();
  std::vector<HWND> TopLevels() const;
  void DrawTop(HWND hwnd, const WindowInfo& info, const Cells& area, bool active);
  void DrawChildren(HWND parent, WindowClass parentClass, const Cells& cells, const Cells& clip,
                    const Colours& colours);
  void DrawWindow(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                  const Colours& inherited);
  void DrawStatic(const WindowInfo& info, const Cells& cells, const Cells& clip, const Colours& colours);
  void DrawGroupBox(const WindowInfo& info, const Cells& cells, const Cells& clip, const Colours& colours);
  int DrawField(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                const Colours& colours);
  void DrawButton(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                  const Colours& colours);
  void DrawNotebook(HWND hwnd, const Cells& cells, const Cells& clip, const Colours& colours);
  void DrawBorder(const Cells& box, const Cells& clip, attr_t attr, short pair);
  void DrawFrame(const Cells& outer, const std::string& title, bool active, short pair);
  void DrawHelp();
  void DrawBox();
  void DrawFontList();

  short Pair(const Colours& colours);
  void Put(int row, int col, std::u32string_view text, const Cells& clip, attr_t attr, short pair);
  void Fill(const Cells& cells, const Cells& clip, attr_t attr, short pair);
  const char* Line(const char* unicode, const char* ascii) const { return unicode_ ? unicode : ascii; }

  // ---- input ----
  // Reads and handles one key; false when none is waiting.
  bool ReadKey();
  void HandleKey(const Key& key);
  void HandleFieldKey(HWND field, const WindowInfo& info, const Key& key);
  void HandleBoxKey(const Key& key);
  void HandleFontListKey(const Key& key);
  void HandleMouse();
  void Click(int row, int col);
  void Resize();
  // Sleeps until the terminal has input, Wake is called or the time is up (false).
  bool Sleep(int timeoutMs);

  HWND Active() const;
  HWND MainWindow() const;
  std::vector<HWND> TabStops(HWND top) const;
  HWND FocusIn(HWND top) const;
  // Gives the focus to a control of `top` when none has it; true when it did.
  bool EnsureFocus(HWND top);
  void MoveFocus(int delta);
  HWND NotebookIn(HWND top) const;
  void TurnPage(HWND notebook, std::optional<std::size_t> index, int delta);
  HWND FontTarget() const;
  void Report(HWND field, FieldEdit& edit);

  SCREEN* screen_ = nullptr;
  int wake_[2] = {-1, -1};
  struct sigaction previousWinch_ {};
  std::string previousLocale_;
  bool unicode_ = false;
  int colours_ = 0;
  bool defaultColours_ = false;
  std::map<int, short> pairs_;
  std::map<ULONG, int> nearest_;  // RGB -> terminal colour
  short nextPair_ = 1;
  bool dirty_ = true;
  bool cursorShown_ = false;
  bool inputGone_ = false;
  bool keysPending_ = false;
  int ctrlPageUp_ = 0;
  int ctrlPageDown_ = 0;

  std::map<HWND, FieldEdit> fields_;
  std::map<HWND, std::string> shownText_;
  std::map<HWND, HWND> lastFocus_;  // top-level window -> the control that had its focus
  std::vector<Placed> placed_;
  std::vector<Tab> tabs_;
  std::optional<std::pair<int, int>> cursor_;
  Box* box_ = nullptr;
  std::optional<FontList> fontList_;
};

int BindKey(const char* sequence, int fallback) {
  int code = key_defined(sequence);
  if (code > 0) return code;
  define_key(sequence, fallback);
  return fallback;
}

bool TerminalDriver::Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;

  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  previousLocale_ = locale ? locale : "C";
  // Texts are UTF-8 whatever the user's locale says.
  if (!std::setlocale(LC_CTYPE, "") || !IsUtf8Locale()) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, previousLocale_.c_str());
  }
  unicode_ = IsUtf8Locale();

  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  leaveok(stdscr, FALSE);
  // The driver reads keys itself between frames: curses need not look for them mid-frame.
  typeahead(-1);
  curs_set(0);
  if (has_colors() && start_color() == OK) {
    defaultColours_ = use_default_colors() == OK;
    colours_ = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  }
  mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED, nullptr);
  mouseinterval(0);
  ctrlPageUp_ = BindKey("\033[5;5~", KEY_MAX + 1);
  ctrlPageDown_ = BindKey("\033[6;5~", KEY_MAX + 2);
  if (key_defined("\033[5^") <= 0) define_key("\033[5^", ctrlPageUp_);
  if (key_defined("\033[6^") <= 0) define_key("\033[6^", ctrlPageDown_);
  if (key_defined("\033[Z") <= 0) define_key("\033[Z", KEY_BTAB);

  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeWrite = wake_[1];
    struct sigaction action {};
    action.sa_handler = OnWindowSize;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, &previousWinch_);
  }
  platform::vio::SuspendTerminalOutput(true);
  live = this;
  // A program that ends through exit() still gets its terminal back.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit([] {
      if (live) live->Stop();
    });
  }
  return true;
}

void TerminalDriver::Stop() {
  if (!screen_) return;
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  if (wake_[0] >= 0) {
    sigaction(SIGWINCH, &previousWinch_, nullptr);
    wakeWrite = -1;
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
  }
  platform::vio::SuspendTerminalOutput(false);
  std::setlocale(LC_CTYPE, previousLocale_.c_str());
  if (live == this) live = nullptr;
}

// ---- window records ---------------------------------------------------------------------

void TerminalDriver::WindowCreated(HWND hwnd) {
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  if (!info) return;
  if (info->windowClass == WindowClass::EntryField) {
    FieldEdit& edit = fields_[hwnd];
    edit.Sync(info->text);
    edit.End();
  } else {
    shownText_[hwnd] = info->text;
  }
  dirty_ = true;
}

void TerminalDriver::WindowChanged(HWND hwnd, ULONG changes) {
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  if (!info) return;
  if ((changes & pm::ChangeFocus) && WinQueryFocus(HWND_DESKTOP) == hwnd) {
    HWND top = hwnd;
    for (auto w = info; w && w->parent && w->parent != HWND_DESKTOP; w = pm::QueryWindowInfo(top)) top = w->parent;
    lastFocus_[top] = hwnd;
  }
  if (info->windowClass == WindowClass::EntryField) {
    FieldEdit& edit = fields_[hwnd];
    if (changes & pm::ChangeText) edit.Sync(info->text);
    if ((changes & pm::ChangeFocus) && WinQueryFocus(HWND_DESKTOP) == hwnd) edit.End();
  } else if (changes == pm::ChangeText) {
    // The clock sets its lines four times a second; most of the time nothing changes.
    std::string& shown = shownText_[hwnd];
    if (shown == info->text) return;
    shown = info->text;
    if (!info->showing) return;
  }
  dirty_ = true;
}

void TerminalDriver::WindowDestroyed(HWND hwnd) {
  fields_.erase(hwnd);
  lastFocus_.erase(hwnd);
  shownText_.erase(hwnd);
  if (fontList_ && fontList_->target == hwnd) fontList_.reset();
  dirty_ = true;
}

// ---- waiting ------------------------------------------------------------------------------

bool TerminalDriver::Sleep(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  if (inputGone_) fds[0].fd = -1;
  int n = poll(fds, 2, timeoutMs);
  if (n < 0) return errno == EINTR;
  if (n == 0) return false;
  if (fds[1].revents & POLLIN) {
    char buffer[64];
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
  }
  if (resized) {
    resized = 0;
    Resize();
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // The terminal went away: close the program as its user would, once.
    inputGone_ = true;
    if (HWND main = MainWindow()) pm::InputCloseRequested(main);
  }
  return true;
}

void TerminalDriver::WaitForInput(std::optional<platform::Milliseconds> deadline) {
  if (!screen_) return;
  for (;;) {
    if (dirty_) Render();
    // One key at a time: what it posts is dispatched before the next key is read, so keys
    // typed ahead reach the dialog that the one before them opened. Curses may hold the
    // rest of what the terminal sent, which poll() cannot see.
    if (keysPending_ && ReadKey()) return;
    keysPending_ = false;
    int timeout = -1;
    if (deadline) {
      auto left = (*deadline - Now()).count();
      if (left <= 0) return;
      timeout = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
    }
    if (!Sleep(timeout)) return;
    if (inputGone_ || ReadKey()) return;
  }
}

void TerminalDriver::Wake() {
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }
}

void TerminalDriver::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  clearok(curscr, TRUE);
  dirty_ = true;
}

// ---- drawing ------------------------------------------------------------------------------

short TerminalDriver::Pair(const Colours& colours) {
  if (!colours_) return 0;
  auto nearest = [this](ULONG rgb) {
    auto [it, added] = nearest_.try_emplace(rgb, 0);
    if (added) it->second = NearestColour(rgb, colours_);
    return it->second;
  };
  int fg = colours.foreground ? nearest(*colours.foreground) : -1;
  int bg = colours.background ? nearest(*colours.background) : -1;
  if (bg >= 0 && (fg < 0 || fg == bg)) {
    // The terminal's own foreground may not show on the window's background.
    ULONG rgb = PaletteRgb(bg);
    int light = 3 * ((rgb >> 16) & 0xFF) + 6 * ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    fg = light > 1280 ? COLOR_BLACK : COLOR_WHITE;
  }
  if (!defaultColours_) {
    if (fg < 0) fg = COLOR_WHITE;
    if (bg < 0) bg = COLOR_BLACK;
  }
  if (fg < 0 && bg < 0) return 0;
  int key = (fg + 1) * 512 + (bg + 1);
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS || nextPair_ == SHRT_MAX) return 0;
  short pair = nextPair_++;
  init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
  pairs_[key] = pair;
  return pair;
}

void TerminalDriver::Put(int row, int col, std::u32string_view text, const Cells& clip, attr_t attr,
                         short pair) {
  if (row < clip.row || row >= clip.row + clip.rows) return;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i++];
    wchar_t shown[CCHARW_MAX + 1] = {};
    int n = 0;
    shown[n++] = (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? L'?' : static_cast<wchar_t>(c);
    // Combining marks ride on the character before them.
    while (i < text.size() && CharWidth(text[i]) == 0) {
      if (n < CCHARW_MAX - 1) shown[n++] = static_cast<wchar_t>(text[i]);
      ++i;
    }
    int width = CharWidth(c);
    if (width == 0) continue;
    if (col + width > clip.col + clip.cols) return;
    if (col >= clip.col) {
      cchar_t cell;
      setcchar(&cell, shown, attr, pair, nullptr);
      mvadd_wch(row, col, &cell);
    }
    col += width;
  }
}

void TerminalDriver::Fill(const Cells& cells, const Cells& clip, attr_t attr, short pair) {
  Cells area = cells.Intersect(clip);
  if (area.cols <= 0) return;
  const wchar_t blank[] = {L' ', L'\0'};
  cchar_t cell;
  setcchar(&cell, blank, attr, pair, nullptr);
  for (int r = area.row; r < area.row + area.rows; ++r) mvhline_set(r, area.col, &cell, area.cols);
}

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
  placed_.clear();
  tabs_.clear();
  cursor_.reset();
  Cells screen{0, 0, std::max(LINES - 1, 1), std::max(COLS, 1)};
  std::vector<HWND> tops = TopLevels();
  for (std::size_t i = 0; i < tops.size(); ++i) {
    if (std::optional<WindowInfo> info = pm::QueryWindowInfo(tops[i])) {
      DrawTop(tops[i], *info, screen, i + 1 == tops.size());
    }
  }
  DrawHelp();
  if (fontList_) DrawFontList();
  if (box_) DrawBox();
  bool showCursor = cursor_ && !fontList_ && !box_;
  if (showCursor != cursorShown_) {
    curs_set(showCursor ? 1 : 0);
    cursorShown_ = showCursor;
  }
  if (showCursor) move(cursor_->first, cursor_->second);
  wnoutrefresh(stdscr);
  doupdate();
  drivers::ReportFirstFrame();
  dirty_ = false;
}

// A line along the cells' edges, corners included.
void TerminalDriver::DrawBorder(const Cells& box, const Cells& clip, attr_t attr, short pair) {
  std::u32string h = DecodeUtf8(Line("─", "-")), v = DecodeUtf8(Line("│", "|"));
  std::u32string top = DecodeUtf8(Line("┌", "+")), bottom = DecodeUtf8(Line("└", "+"));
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
  if (!title.empty() && inner > 4) {
    std::u32string text = U" " + std::u32string(CutToWidth(DecodeUtf8(title), inner - 4)) + U" ";
    int col = outer.col + 1 + (inner - TextWidth(text)) / 2;
    Put(outer.row, col, text, all, active ? A_REVERSE | A_BOLD : A_NORMAL, pair);
  }
}

void TerminalDriver::DrawTop(HWND hwnd, const WindowInfo& info, const Cells& area, bool active) {
  constexpr ULONG Borders = FCF_TITLEBAR | FCF_BORDER | FCF_DLGBORDER | FCF_SIZEBORDER;
  int border = (info.frameFlags & Borders) ? 1 : 0;
  int rows = RowsOf(info.rect.cy), cols = ColumnsOf(info.rect.cx);
  // A terminal has nowhere to put a minimised window: it shows at its restored size.
  if (info.style & WS_MINIMIZED) {
    rows = RowsOf(WinQueryWindowUShort(hwnd, QWS_CYRESTORE));
    cols = ColumnsOf(WinQueryWindowUShort(hwnd, QWS_CXRESTORE));
  }
  if (info.style & WS_MAXIMIZED) {
    rows = std::max(area.rows - 2 * border, 1);
    cols = std::max(area.cols - 2 * border, 1);
  }
  // A terminal has one screen: top-level windows sit in its middle, wherever they were put.
  Cells outer{area.row + std::max(0, (area.rows - rows - 2 * border) / 2),
              area.col + std::max(0, (area.cols - cols - 2 * border) / 2), rows + 2 * border,
              cols + 2 * border};
  Cells client{outer.row + border, outer.col + border, rows, cols};
  Colours colours = ColoursOf(hwnd, {});
  short pair = Pair(colours);
  Fill(outer, area, A_NORMAL, pair);
  if (border) DrawFrame(outer, info.text, active, pair);
  placed_.push_back({hwnd, info.windowClass, client.Intersect(area), 0});
  DrawChildren(hwnd, info.windowClass, client, client.Intersect(area), colours);
}

void TerminalDriver::DrawChildren(HWND parent, WindowClass parentClass, const Cells& cells,
                                  const Cells& clip, const Colours& colours) {
  std::vector<HWND> children = pm::QueryChildren(parent);
  std::vector<std::pair<HWND, WindowInfo>> order;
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
      at = ChildCells(info.rect, cells.rows, OneLine(info));
      at.row += cells.row;
      at.col += cells.col;
    }
    DrawWindow(child, info, at, clip, colours);
  }
}

void TerminalDriver::DrawWindow(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                                const Colours& inherited) {
  Colours colours = ColoursOf(hwnd, inherited);
  Cells visible = cells.Intersect(clip);
  int textOffset = 0;
  switch (info.windowClass) {
    case WindowClass::Static: DrawStatic(info, cells, clip, colours); break;
    case WindowClass::GroupBox: DrawGroupBox(info, cells, clip, colours); break;
    case WindowClass::EntryField: textOffset = DrawField(hwnd, info, cells, clip, colours); break;
    case WindowClass::PushButton:
    case WindowClass::RadioButton:
    case WindowClass::CheckBox: DrawButton(hwnd, info, cells, clip, colours); break;
    case WindowClass::Notebook:
      placed_.push_back({hwnd, info.windowClass, visible, 0});
      DrawNotebook(hwnd, cells, clip, colours);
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
  if (cells.rows > 1 && (info.style & DT_WORDBREAK)) {
    lines = Wrap(text, cells.cols);
  } else {
    lines.push_back(EncodeUtf8(text.substr(0, text.find(U'\n'))));
  }
  int count = std::min<int>(static_cast<int>(lines.size()), cells.rows);
  int first = cells.row;
  if (info.style & DT_VCENTER) first += (cells.rows - count) / 2;
  if (info.style & DT_BOTTOM) first += cells.rows - count;
  for (int i = 0; i < count; ++i) {
    std::u32string line = DecodeUtf8(lines[i]);
    std::u32string_view shown = CutToWidth(line, cells.cols);
    int spare = cells.cols - TextWidth(shown);
    int col = cells.col + ((info.style & DT_CENTER) ? spare / 2 : (info.style & DT_RIGHT) ? spare : 0);
    Put(first + i, col, shown, clip, attr, pair);
  }
}

void TerminalDriver::DrawGroupBox(const WindowInfo& info, const Cells& cells, const Cells& clip,
                                  const Colours& colours) {
  short pair = Pair(colours);
  if (cells.rows < 2 || cells.cols < 2) return;
  DrawBorder(cells, clip, A_NORMAL, pair);
  std::string title = WithoutMnemonic(info.text);
  if (!title.empty() && cells.cols > 4) {
    std::u32string text = U" " + std::u32string(CutToWidth(DecodeUtf8(title), cells.cols - 4)) + U" ";
    Put(cells.row, cells.col + 1, text, clip, A_NORMAL, pair);
  }
}

int TerminalDriver::DrawField(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                              const Colours& colours) {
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
  attr_t attr = A_UNDERLINE | (info.enabled ? A_NORMAL : A_DIM) | (focused ? A_BOLD : A_NORMAL);
  Cells line{cells.row, cells.col, 1, cells.cols};
  Fill(line, clip, attr, pair);
  // A field the user is not in shows its text from the start.
  std::size_t first = focused ? edit.Reveal(cells.cols) : 0;
  std::u32string text = edit.Characters().substr(first);
  if (info.style & ES_UNREADABLE) text.assign(text.size(), U'*');
  std::u32string_view shown = CutToWidth(text, cells.cols);
  int offset = 0;
  if (first == 0 && TextWidth(edit.Characters()) < cells.cols) {
    int spare = cells.cols - TextWidth(shown);
    if (info.style & ES_CENTER) offset = spare / 2;
    else if (info.style & ES_RIGHT) offset = spare - 1;
  }
  Put(cells.row, cells.col + offset, shown, clip, attr, pair);
  if (focused) {
    int col = std::min(cells.col + offset + edit.CursorColumn(first), cells.col + cells.cols - 1);
    if (clip.Contains(cells.row, col)) cursor_ = {cells.row, col};
  }
  return offset;
}

void TerminalDriver::DrawButton(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                                const Colours& colours) {
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  short pair = Pair(colours);
  attr_t state = info.enabled ? A_NORMAL : A_DIM;
  std::u32string label = DecodeUtf8(WithoutMnemonic(info.text));
  Cells line{cells.row, cells.col, 1, cells.cols};
  if (info.windowClass == WindowClass::PushButton) {
    attr_t attr = state | (focused ? A_REVERSE : A_NORMAL) | ((info.style & BS_DEFAULT) ? A_BOLD : A_NORMAL);
    Fill(line, clip, attr, pair);
    std::u32string_view shown = CutToWidth(label, std::max(cells.cols - 4, 0));
    Put(cells.row, cells.col, U"[", clip, attr, pair);
    Put(cells.row, cells.col + (cells.cols - TextWidth(shown)) / 2, shown, clip, attr, pair);
    Put(cells.row, cells.col + cells.cols - 1, U"]", clip, attr, pair);
    return;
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
  Put(cells.row, cells.col + 4, shown, clip, state | (focused ? A_REVERSE : A_NORMAL), pair);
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
    std::u32string text = (top ? U"[" : U" ") + label + (top ? U"]" : U" ");
    int room = cells.col + cells.cols - col;
    if (room <= 0) break;
    std::u32string_view shown = CutToWidth(text, room);
    attr_t attr = top ? A_REVERSE | A_BOLD : A_NORMAL;
    Put(cells.row, col, shown, clip, attr, tabPair);
    tabs_.push_back({hwnd, i, Cells{cells.row, col, 1, TextWidth(shown)}.Intersect(clip)});
    col += TextWidth(shown) + 1;
  }
  if (cells.rows < 3) return;
  std::u32string rule;
  for (int i = 0; i < cells.cols; ++i) rule += DecodeUtf8(Line("─", "-"));
  Put(cells.row + 1, cells.col, rule, clip, A_NORMAL, Pair(colours));
  Cells area{cells.row + 2, cells.col, cells.rows - 2, cells.cols};
  Colours pageColours = colours;
  if (book->pageBackground) pageColours.background = book->pageBackground;
  if (std::optional<WindowInfo> areaInfo = pm::QueryWindowInfo(book->pageArea); areaInfo && areaInfo->visible) {
    DrawWindow(book->pageArea, *areaInfo, area, area.Intersect(clip), pageColours);
  }
}

void TerminalDriver::DrawHelp() {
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
  int width = std::clamp(COLS - 4, 10, 60);
  std::vector<std::string> lines = Wrap(DecodeUtf8(request.text), width - 4);
  int buttonsWidth = 0;
  for (const BoxButton& b : box_->buttons) buttonsWidth += static_cast<int>(std::strlen(b.text)) + 5;
  int longest = std::max(buttonsWidth, TextWidth(DecodeUtf8(caption)) + 4);
  for (const std::string& line : lines) longest = std::max(longest, TextWidth(DecodeUtf8(line)));
  width = std::min(width, longest + 4);
  int height = static_cast<int>(lines.size()) + 4;
  Cells outer{std::max(0, (LINES - 1 - height) / 2), std::max(0, (COLS - width) / 2), height, width};
  Cells all{0, 0, LINES, COLS};
  Fill(outer, all, A_NORMAL, 0);
  DrawFrame(outer, caption, true, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::u32string line = DecodeUtf8(lines[i]);
    Put(outer.row + 1 + static_cast<int>(i), outer.col + 2, CutToWidth(line, width - 4), all, A_NORMAL, 0);
  }
  int col = outer.col + (width - buttonsWidth + 1) / 2;
  int row = outer.row + height - 2;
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
  for (const char* font : FontChoices) width = std::max(width, static_cast<int>(std::strlen(font)) + 6);
  int count = static_cast<int>(std::size(FontChoices));
  Cells outer{std::max(0, (LINES - 1 - count - 2) / 2), std::max(0, (COLS - width) / 2), count + 2, width};
  Cells all{0, 0, LINES, COLS};
  Fill(outer, all, A_NORMAL, 0);
  DrawFrame(outer, "Font", true, 0);
  for (int i = 0; i < count; ++i) {
    std::string text = std::string(current == FontChoices[i] ? "* " : "  ") + FontChoices[i];
    attr_t attr = static_cast<std::size_t>(i) == fontList_->chosen ? A_REVERSE : A_NORMAL;
    Put(outer.row + 1 + i, outer.col + 1, DecodeUtf8(text), all, attr, 0);
  }
  fontList_->cells = outer;
}

// ---- focus, pages, fonts ----------------------------------------------------------------

HWND TerminalDriver::Active() const {
  std::vector<HWND> tops = TopLevels();
  return tops.empty() ? 0 : tops.back();
}

HWND TerminalDriver::MainWindow() const {
  for (const pm::SwitchEntry& entry : pm::QuerySwitchEntries()) {
    if (pm::QueryWindowInfo(entry.window)) return entry.window;
  }
  std::vector<HWND> tops = TopLevels();
  return tops.empty() ? 0 : tops.front();
}

std::vector<HWND> TerminalDriver::TabStops(HWND top) const {
  std::vector<HWND> stops;
  auto walk = [&](auto&& self, HWND parent) -> void {
    for (HWND child : pm::QueryChildren(parent)) {
      std::optional<WindowInfo> info = pm::QueryWindowInfo(child);
      if (!info || !info->visible || !info->enabled) continue;
      if (Focusable(info->windowClass) && (info->style & WS_TABSTOP)) stops.push_back(child);
      if (Container(info->windowClass)) self(self, child);
    }
  };
  if (top) walk(walk, top);
  return stops;
}

HWND TerminalDriver::FocusIn(HWND top) const {
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  std::vector<HWND> stops = TabStops(top);
  if (std::find(stops.begin(), stops.end(), focus) != stops.end()) return focus;
  // A control that is shown but not a tab stop may still hold the focus.
  std::optional<WindowInfo> info = pm::QueryWindowInfo(focus);
  if (info && info->showing && Focusable(info->windowClass)) {
    for (HWND w = focus; w; w = pm::QueryWindowInfo(w) ? pm::QueryWindowInfo(w)->parent : 0) {
      if (w == top) return focus;
    }
  }
  return 0;
}

bool TerminalDriver::EnsureFocus(HWND top) {
  if (!top) return false;
  if (HWND focus = FocusIn(top)) {
    lastFocus_[top] = focus;
    return false;
  }
  // Back in a window after a dialog closed: the focus returns where it was.
  std::vector<HWND> stops = TabStops(top);
  if (stops.empty()) return false;
  auto last = lastFocus_.find(top);
  bool known = last != lastFocus_.end() && std::find(stops.begin(), stops.end(), last->second) != stops.end();
  HWND focus = known ? last->second : stops.front();
  return pm::InputFocusMoved(focus);
}

void TerminalDriver::MoveFocus(int delta) {
  HWND top = Active();
  std::vector<HWND> stops = TabStops(top);
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), FocusIn(top));
  auto n = static_cast<std::ptrdiff_t>(stops.size());
  std::ptrdiff_t at = it == stops.end() ? (delta > 0 ? -1 : 0) : it - stops.begin();
  pm::InputFocusMoved(stops[static_cast<std::size_t>(((at + delta) % n + n) % n)]);
}

HWND TerminalDriver::NotebookIn(HWND top) const {
  auto walk = [&](auto&& self, HWND parent) -> HWND {
    for (HWND child : pm::QueryChildren(parent)) {
      std::optional<WindowInfo> info = pm::QueryWindowInfo(child);
      if (!info || !info->visible) continue;
      if (info->windowClass == WindowClass::Notebook) return child;
      if (Container(info->windowClass)) {
        if (HWND found = self(self, child)) return found;
      }
    }
    return 0;
  };
  return top ? walk(walk, top) : 0;
}

void TerminalDriver::TurnPage(HWND notebook, std::optional<std::size_t> index, int delta) {
  std::optional<pm::NotebookInfo> book = pm::QueryNotebook(notebook);
  if (!book || book->pages.empty()) return;
  auto n = static_cast<std::ptrdiff_t>(book->pages.size());
  std::ptrdiff_t at = 0;
  if (index) {
    if (*index >= book->pages.size()) return beep(), void();
    at = static_cast<std::ptrdiff_t>(*index);
  } else {
    auto top = std::find_if(book->pages.begin(), book->pages.end(),
                            [&](const pm::NotebookPage& p) { return p.id == book->topPage; });
    at = ((top - book->pages.begin()) + delta % n + n) % n;
  }
  if (!pm::InputPageSelected(notebook, book->pages[static_cast<std::size_t>(at)].id)) return beep(), void();
  EnsureFocus(Active());
}

HWND TerminalDriver::FontTarget() const {
  HWND top = Active();
  auto pageOf = [](HWND w) -> HWND {
    while (w) {
      std::optional<WindowInfo> info = pm::QueryWindowInfo(w);
      if (!info) return 0;
      std::optional<WindowInfo> parent = pm::QueryWindowInfo(info->parent);
      if (parent && parent->windowClass == WindowClass::PageArea) return w;
      w = info->parent;
    }
    return 0;
  };
  if (HWND page = pageOf(FocusIn(top))) return page;
  if (HWND notebook = NotebookIn(top)) {
    std::optional<pm::NotebookInfo> book = pm::QueryNotebook(notebook);
    for (const pm::NotebookPage& page : book ? book->pages : std::vector<pm::NotebookPage>{}) {
      if (page.id == book->topPage && page.window) return page.window;
    }
  }
  return top;
}

// ---- input ---------------------------------------------------------------------------------

bool TerminalDriver::ReadKey() {
  if (inputGone_) return false;
  wint_t ch = 0;
  int kind = wget_wch(stdscr, &ch);
  if (kind == ERR) return false;
  Key key{static_cast<int>(ch), kind == KEY_CODE_YES, false};
  if (!key.function && key.code == Escape) {
    // Escape and a printable key at once is the Alt key held with that key.
    wint_t next = 0;
    int nextKind = wget_wch(stdscr, &next);
    if (nextKind == OK && next >= 0x20 && next != Delete) {
      key = Key{static_cast<int>(next), false, true};
    } else if (nextKind == OK) {
      unget_wch(static_cast<wchar_t>(next));
    } else if (nextKind == KEY_CODE_YES) {
      ungetch(static_cast<int>(next));
    }
  }
  keysPending_ = true;
  HandleKey(key);
  return true;
}

void TerminalDriver::Report(HWND field, FieldEdit& edit) {
  std::string text = edit.Text();
  if (!pm::InputTextEdited(field, text.c_str())) {
    beep();
    if (std::optional<WindowInfo> info = pm::QueryWindowInfo(field)) edit.Sync(info->text);
  }
  dirty_ = true;
}

void TerminalDriver::HandleFieldKey(HWND field, const WindowInfo& info, const Key& key) {
  FieldEdit& edit = fields_[field];
  auto moved = [&] { dirty_ = true; };
  if (key.function) {
    switch (key.code) {
      case KEY_LEFT: edit.Left(); return moved();
      case KEY_RIGHT: edit.Right(); return moved();
      case KEY_HOME: edit.Home(); return moved();
      case KEY_END: edit.End(); return moved();
      case KEY_BACKSPACE: if (edit.Backspace()) Report(field, edit); return;
      case KEY_DC: if (edit.Delete()) Report(field, edit); return;
      default: return;
    }
  }
  if (key.alt) return;
  switch (key.code) {
    case Ctrl('A'): edit.Home(); return moved();
    case Ctrl('E'): edit.End(); return moved();
    case Ctrl('B'): edit.Left(); return moved();
    case Ctrl('F'): edit.Right(); return moved();
    case Ctrl('H'):
    case Delete: if (edit.Backspace()) Report(field, edit); return;
    case Ctrl('D'): if (edit.Delete()) Report(field, edit); return;
    case Ctrl('U'): if (edit.DeleteToStart()) Report(field, edit); return;
    case Ctrl('K'): if (edit.DeleteToEnd()) Report(field, edit); return;
    default: break;
  }
  if (key.code < 0x20 || (key.code >= 0x7F && key.code < 0xA0)) return;
  if (info.style & ES_READONLY) return beep(), void();
  if (!edit.Insert(static_cast<char32_t>(key.code), info.textLimit)) return beep(), void();
  Report(field, edit);
}

void TerminalDriver::HandleKey(const Key& key) {
  if (key.function && key.code == KEY_RESIZE) return Resize();
  if (key.function && key.code == KEY_MOUSE) return HandleMouse();
  if (box_) return HandleBoxKey(key);
  if (fontList_) return HandleFontListKey(key);
  if (key.Is(Ctrl('L'))) {
    clearok(curscr, TRUE);
    dirty_ = true;
    return;
  }

  HWND top = Active();
  if ((key.function && key.code == KEY_F(10)) || key.Is(Ctrl('Q')) || key.Is(Ctrl('C'))) {
    if (!pm::InputCloseRequested(MainWindow())) beep();
    return;
  }
  if (key.Is(Escape)) {
    if (top && top != MainWindow()) pm::InputCloseRequested(top);
    return;
  }
  if (key.function && (key.code == ctrlPageUp_ || key.code == ctrlPageDown_)) {
    return TurnPage(NotebookIn(top), std::nullopt, key.code == ctrlPageUp_ ? -1 : +1);
  }
  if (key.function && key.code >= KEY_F(2) && key.code <= KEY_F(4)) {
    return TurnPage(NotebookIn(top), static_cast<std::size_t>(key.code - KEY_F(2)), 0);
  }
  if (key.alt && key.code >= '1' && key.code <= '9') {
    return TurnPage(NotebookIn(top), static_cast<std::size_t>(key.code - '1'), 0);
  }
  if (key.function && key.code == KEY_F(6)) {
    if (HWND target = FontTarget()) {
      std::string current = pm::QueryFont(target);
      std::size_t chosen = 0;
      for (std::size_t i = 0; i < std::size(FontChoices); ++i) {
        if (current == FontChoices[i]) chosen = i;
      }
      fontList_ = FontList{target, chosen, {}};
      dirty_ = true;
    }
    return;
  }
  // The first Tab into a window without a focus lands on its first control.
  bool placed = EnsureFocus(top);
  HWND focus = FocusIn(top);
  std::optional<WindowInfo> info = pm::QueryWindowInfo(focus);
  bool enter = key.Is('\r') || key.Is('\n') || (key.function && key.code == KEY_ENTER);
  bool space = key.Is(' ');

  if (key.Is('\t')) return placed ? void() : MoveFocus(+1);
  if (key.function && key.code == KEY_BTAB) return placed ? void() : MoveFocus(-1);
  if (!info) return;
  if (info->windowClass == WindowClass::EntryField) {
    if (key.function && key.code == KEY_DOWN) return MoveFocus(+1);
    if (key.function && key.code == KEY_UP) return MoveFocus(-1);
    if (!enter) return HandleFieldKey(focus, *info, key);
    // Enter in a field presses the dialog's default button, when it has one.
    pm::InputEnterPressed(focus);
    return;
  }
  if (key.function && (key.code == KEY_DOWN || key.code == KEY_RIGHT)) return MoveFocus(+1);
  if (key.function && (key.code == KEY_UP || key.code == KEY_LEFT)) return MoveFocus(-1);
  if (!enter && !space) return;
  if (info->windowClass == WindowClass::RadioButton) {
    pm::InputRadioChosen(focus);
  } else {
    pm::InputButtonPressed(focus);
  }
}

void TerminalDriver::HandleBoxKey(const Key& key) {
  std::size_t count = box_->buttons.size();
  if (key.Is('\t') || (key.function && (key.code == KEY_RIGHT || key.code == KEY_DOWN))) {
    box_->chosen = (box_->chosen + 1) % count;
  } else if ((key.function && (key.code == KEY_BTAB || key.code == KEY_LEFT || key.code == KEY_UP))) {
    box_->chosen = (box_->chosen + count - 1) % count;
  } else if (key.Is('\r') || key.Is('\n') || key.Is(' ') || (key.function && key.code == KEY_ENTER)) {
    box_->result = box_->buttons[box_->chosen].id;
  } else if (key.Is(Escape)) {
    for (const BoxButton& b : box_->buttons) {
      if (b.id == MBID_CANCEL) box_->result = MBID_CANCEL;
    }
    if (count == 1) box_->result = box_->buttons.front().id;
  }
  dirty_ = true;
}

void TerminalDriver::HandleFontListKey(const Key& key) {
  std::size_t count = std::size(FontChoices);
  dirty_ = true;
  if (key.function && key.code == KEY_DOWN) {
    fontList_->chosen = (fontList_->chosen + 1) % count;
  } else if (key.function && key.code == KEY_UP) {
    fontList_->chosen = (fontList_->chosen + count - 1) % count;
  } else if (key.Is('\r') || key.Is('\n') || key.Is(' ') || (key.function && key.code == KEY_ENTER)) {
    FontList chosen = *fontList_;
    fontList_.reset();
    if (!pm::InputFontDropped(chosen.target, FontChoices[chosen.chosen])) beep();
  } else if (key.Is(Escape) || (key.function && key.code == KEY_F(6))) {
    fontList_.reset();
  }
}

void TerminalDriver::HandleMouse() {
  MEVENT event{};
  if (getmouse(&event) != OK) return;
  if (event.bstate & BUTTON1_PRESSED) return Click(event.y, event.x);
  if (!(event.bstate & BUTTON3_PRESSED) || box_ || fontList_) return;
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (!it->cells.Contains(event.y, event.x)) continue;
    std::optional<WindowInfo> info = pm::QueryWindowInfo(it->hwnd);
    if (!info) return;
    // Mouse positions are pixels from the window's bottom left, a cell's middle.
    LONG x = (event.x - it->cells.col) * UnitsPerColumn + UnitsPerColumn / 2;
    LONG y = info->rect.cy - ((event.y - it->cells.row) * UnitsPerRow + UnitsPerRow / 2);
    pm::InputMouse(it->hwnd, WM_BUTTON2DOWN, x, std::max<LONG>(y, 0));
    return;
  }
}

void TerminalDriver::Click(int row, int col) {
  dirty_ = true;
  if (box_) {
    for (std::size_t i = 0; i < box_->buttonCells.size(); ++i) {
      if (box_->buttonCells[i].Contains(row, col)) box_->result = box_->buttons[i].id;
    }
    return;
  }
  if (fontList_) {
    const Cells& outer = fontList_->cells;
    if (!outer.Contains(row, col)) {
      fontList_.reset();
      return;
    }
    int item = row - outer.row - 1;
    if (item >= 0 && item < static_cast<int>(std::size(FontChoices))) {
      fontList_->chosen = static_cast<std::size_t>(item);
      HandleFontListKey(Key{'\r', false, false});
    }
    return;
  }
  for (const Tab& tab : tabs_) {
    if (tab.cells.Contains(row, col)) return TurnPage(tab.notebook, tab.index, 0);
  }
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (!it->cells.Contains(row, col)) continue;
    std::optional<WindowInfo> info = pm::QueryWindowInfo(it->hwnd);
    if (!info) return;
    bool takesFocus = !(info->style & BS_NOPOINTERFOCUS) || info->windowClass == WindowClass::EntryField;
    switch (info->windowClass) {
      case WindowClass::EntryField:
        if (pm::InputFocusMoved(it->hwnd)) {
          fields_[it->hwnd].Click(col - it->cells.col - it->textOffset, it->cells.cols);
        }
        return;
      case WindowClass::PushButton:
      case WindowClass::CheckBox:
        if (takesFocus) pm::InputFocusMoved(it->hwnd);
        if (!pm::InputButtonPressed(it->hwnd)) beep();
        return;
      case WindowClass::RadioButton:
        if (takesFocus) pm::InputFocusMoved(it->hwnd);
        if (!pm::InputRadioChosen(it->hwnd)) beep();
        return;
      default:
        continue;
    }
  }
}

ULONG TerminalDriver::MessageBox(const pm::MessageBoxRequest& request) {
  if (!screen_) return MBID_ERROR;
  Box box;
  box.request = &request;
  box.buttons = BoxButtons(request.style);
  if ((request.style & MB_DEFBUTTON3) && box.buttons.size() > 2) box.chosen = 2;
  else if ((request.style & MB_DEFBUTTON2) && box.buttons.size() > 1) box.chosen = 1;
  Box* outer = std::exchange(box_, &box);
  std::optional<FontList> list = std::exchange(fontList_, std::nullopt);
  dirty_ = true;
  while (!box.result) {
    Render();
    if (!ReadKey()) Sleep(-1);
    keysPending_ = true;
    if (inputGone_) box.result = box.buttons[box.chosen].id;
  }
  box_ = outer;
  fontList_ = list;
  dirty_ = true;
  return *box.result;
}

}  // namespace

std::unique_ptr<pm::Driver> MakeTerminalDriver() {
  auto driver = std::make_unique<TerminalDriver>();
  if (!driver->Start()) return nullptr;
  return driver;
}

}  // namespace terminaldriver
