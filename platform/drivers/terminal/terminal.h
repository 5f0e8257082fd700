// The terminal driver's class and what its files share. Each concern has its own file:
// starting and stopping curses (terminaldriver.cpp), the window records (windows.cpp),
// waiting for input (waiting.cpp), drawing (drawing.cpp), focus, pages and fonts (focus.cpp)
// and input (input.cpp).
#pragma once

#include <curses.h>
#include <signal.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/drivers/terminal/cells.h"
#include "platform/pm/driver.h"

namespace terminaldriver {

using pm::WindowClass;
using pm::WindowInfo;

// Fonts the user can give a page: a terminal shows their weight, slant and underline, and
// the program stores and applies the whole choice as it would on a desktop.
constexpr const char* FontChoices[] = {"8.Helv",
                                       "9.WarpSans",
                                       "10.Helvetica",
                                       "12.Helvetica",
                                       "14.Helvetica",
                                       "12.Helvetica.Bold",
                                       "12.Helvetica.Italic",
                                       "12.Helvetica.Bold.Italic",
                                       "10.Courier",
                                       "10.Courier.Underscore",
                                       "12.Times New Roman"};
// Said under the list: what of a font the terminal shows.
constexpr const char* FontListNote[] = {"Bold, italic and underline show here;",
                                        "face and size are kept for the desktop."};

// Set by the window-size signal; the wait resizes the screen when it finds it set.
extern volatile sig_atomic_t resized;

// The colours a window shows, given what its parent shows, and the attributes its font's
// weight, slant and underline give its text.
struct Colours {
  std::optional<ULONG> foreground;
  std::optional<ULONG> background;
  attr_t face = A_NORMAL;
};

inline bool Container(WindowClass c) {
  return c == WindowClass::Dialog || c == WindowClass::Notebook || c == WindowClass::PageArea;
}

// How a cell is drawn: its attributes and colour pair.
struct Look {
  attr_t attr = A_NORMAL;
  short pair = 0;
};

inline attr_t Attributes(const FontFace& face) {
  return (face.bold ? A_BOLD : A_NORMAL) | (face.italic ? A_ITALIC : A_NORMAL) |
         (face.underline ? A_UNDERLINE : A_NORMAL);
}

struct BoxButton {
  ULONG id;
  const char* text;
};

// One key as read: a character, or a curses key code; `alt` when Escape came just before.
struct Key {
  int code = 0;
  bool function = false;
  bool alt = false;
  bool Is(int c) const { return !alt && code == c; }
};

class TerminalDriver final : public pm::Driver {
 public:
  TerminalDriver() = default;
  ~TerminalDriver() override { Stop(); }
  TerminalDriver(const TerminalDriver&) = delete;
  TerminalDriver& operator=(const TerminalDriver&) = delete;

  bool Start();
  void Stop();

  pm::FontMetrics SystemFont() override { return {PixelsPerColumn, PixelsPerRow}; }
  // The cells a top-level window's rectangle may take: the screen above the help line, less
  // the frame the driver draws around it.
  pm::Size DesktopSize() override {
    return {std::max(COLS - 2, 1) * PixelsPerColumn, std::max(LINES - 3, 1) * PixelsPerRow};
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
  // Gives the cells the button took: a push button may be widened for its text.
  Cells DrawButton(HWND hwnd, const WindowInfo& info, const Cells& cells, const Cells& clip,
                   const Colours& colours);
  void DrawNotebook(HWND hwnd, const Cells& cells, const Cells& clip, const Colours& colours);
  void DrawBorder(const Cells& box, const Cells& clip, attr_t attr, short pair);
  void DrawFrame(const Cells& outer, const std::string& title, bool active, short pair);
  void DrawHelp();
  void DrawBox();
  void DrawFontList();

  short Pair(const Colours& colours);
  // The pair of two terminal colours (-1: the terminal's own); 0 when there is none.
  short PairOf(int fg, int bg);
  Look FocusLook();
  Look TopTabLook();
  attr_t OwnFace(HWND hwnd) const;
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
  std::map<HWND, attr_t> ownFace_;  // the attributes of the window's own font, kept as it changes
  std::map<HWND, HWND> lastFocus_;  // top-level window -> the control that had its focus
  std::vector<Placed> placed_;
  std::vector<Tab> tabs_;
  std::optional<std::pair<int, int>> cursor_;
  Box* box_ = nullptr;
  std::optional<FontList> fontList_;
};

}  // namespace terminaldriver
