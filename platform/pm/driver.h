// The display-driver interface of the window system: what a driver is told, what it reads,
// and the one narrow way the user's input comes back into the core.
//
// The core keeps every window's logical state (texts, check states, pages, fonts); a driver
// only shows it and reports what the user did. All calls happen on the user-interface
// thread. A typical driver:
//
//   WindowCreated(hwnd)        make a widget for QueryWindowInfo(hwnd)->windowClass
//   WindowChanged(hwnd, what)  re-read the parts named by `what` (WindowChange bits)
//   WaitForInput(deadline)     run the toolkit until the user acts or the deadline is reached;
//                              each user action calls one Input... function below
//
// WindowChanged also follows input the driver itself reported (an edit cut to the field's
// limit comes back as ChangeText): compare with what is shown before applying. A window's
// rectangle is its whole extent, title bar and border included, relative to its parent's
// bottom-left corner; a toolkit with a top-left origin places a child at
// y = parent.cy - (rect.y + rect.cy). Rectangles are in the same pixels for every driver,
// and so are the positions the settings file keeps: a driver whose own unit is something
// else (the terminal's cells) maps them to it, and reports what the user did in pixels.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/timesource.h"
#include "platform/pm/dlgtemplate.h"
#include "platform/pm/pm.h"

namespace pm {

// Pixels, origin at the bottom left of the parent window.
struct Rect {
  LONG x = 0;
  LONG y = 0;
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The system font's character box, in pixels.
struct FontMetrics {
  LONG averageCharWidth = 8;
  LONG charHeight = 16;
};

struct Size {
  LONG cx = 0;
  LONG cy = 0;
};

struct MessageBoxRequest {
  HWND parent = 0;
  HWND owner = 0;
  const char* text = "";
  const char* caption = nullptr;  // nullptr: no title
  ULONG id = 0;
  ULONG style = 0;  // MB_ bits
};

// The texts of what a driver shows beside the program's windows: the font palette and the
// menu entry that opens it. The core gives them in the program's language; these are the
// texts until it does.
struct DisplayTexts {
  std::string fontsTitle = "Fonts";
  std::string fontPalette = "Font palette...";
  std::string bold = "Bold";
  std::string italic = "Italic";
  std::string dragHint = "Drag a font onto a Velmora window";
  friend bool operator==(const DisplayTexts&, const DisplayTexts&) = default;
};

// What WindowChanged says has changed; several bits may come together.
enum WindowChange : ULONG {
  ChangeText = 0x0001,       // text, or a dialog's title
  ChangeStyle = 0x0002,      // QWL_STYLE bits (notebook style bits included)
  ChangeRect = 0x0004,       // position or size, maximised or restored
  ChangeVisible = 0x0008,    // the window's own visibility
  ChangeEnabled = 0x0010,
  ChangeParent = 0x0020,     // new parent or owner (a page window moved into a notebook)
  ChangeZOrder = 0x0040,
  ChangePresParam = 0x0080,  // a presentation parameter of the window or of a parent it inherits from
  ChangeCheck = 0x0100,
  ChangeNotebook = 0x0200,   // pages, tab texts, top page, dimensions or colours
  ChangeTextLimit = 0x0400,
  ChangeFocus = 0x0800,      // told to the window losing and the one gaining the focus
  ChangeInputBlocked = 0x1000,  // a modal dialog started or ended blocking this top-level window
  ChangeActive = 0x2000,     // brought to the front (SWP_ACTIVATE)
};

// A display driver. Every entry has a safe default except the three a driver must decide.
class Driver {
 public:
  virtual ~Driver() = default;

  virtual FontMetrics SystemFont() = 0;
  // The screen in the core's pixels, whatever the driver shows: the room top-level windows
  // have, and what a restored window position is fitted to.
  virtual Size DesktopSize() { return {1024, 768}; }

  // Told after the window's record is complete, parents before children. A dialog's
  // controls are created before its WM_INITDLG.
  virtual void WindowCreated(HWND) {}
  virtual void WindowChanged(HWND, ULONG /*WindowChange bits*/) {}
  // Told children first; the window can no longer be queried.
  virtual void WindowDestroyed(HWND) {}

  // Sleeps until the user acts or `deadline` (the time source's Monotonic(), see
  // platform/dos/timesource.h) is reached; no deadline waits for input alone. Returns
  // after delivering input through the Input... functions, or at the deadline. Never
  // returns at once without either: the core calls it only when nothing else is to do.
  virtual void WaitForInput(std::optional<platform::Milliseconds> deadline) = 0;
  // A message was posted while WaitForInput runs (from a procedure called by input):
  // WaitForInput should return soon.
  virtual void Wake() {}

  virtual void Alarm(ULONG /*WA_ type*/) {}
  // Shows the box modally and gives the MBID_ of the button chosen.
  virtual ULONG MessageBox(const MessageBoxRequest& request) = 0;
  // Saves the window as shown to a PNG file.
  virtual bool Screenshot(HWND, const char* /*pngPath*/) { return false; }
  // QueryDisplayTexts has new texts.
  virtual void DisplayTextsChanged() {}
};

// Installs the driver behind the window system (not owned) and gives the previous one.
// Without one, a null driver waits by sleeping and shows nothing.
Driver* SetDriver(Driver* driver);
Driver& CurrentDriver();

bool SaveScreenshot(HWND hwnd, const char* pngPath);

// Gives the driver's own texts; DisplayTextsChanged follows when they differ.
void SetDisplayTexts(const DisplayTexts& texts);
const DisplayTexts& QueryDisplayTexts();

// ---- Input: what the user did, reported by the driver --------------------------------------
// Each gives false and does nothing when the window does not exist, is disabled, or sits
// in a top-level window that a modal dialog blocks.

// The entry field now holds `text` (cut to its limit): EN_CHANGE is sent to its owner.
bool InputTextEdited(HWND field, const char* text);
// A push button posts WM_COMMAND to its owner; a radio button or check box is clicked.
bool InputButtonPressed(HWND button);
// An automatic radio button checks itself, unchecks its group and sends WM_CONTROL /
// BN_CLICKED to its owner; another radio button only notifies.
bool InputRadioChosen(HWND radio);
// The notebook's top page becomes pageId; BKN_PAGESELECTED is sent to its owner.
bool InputPageSelected(HWND notebook, ULONG pageId);
// WM_CLOSE is posted to the window.
bool InputCloseRequested(HWND window);
// A dialog's keyboard command (Escape gives DID_CANCEL): WM_COMMAND is posted to the dialog
// with CMDSRC_ACCELERATOR as its source.
bool InputCommand(HWND dialog, USHORT command);
// Enter: the default push button (BS_DEFAULT, showing and enabled) of the nearest dialog
// around `window` that has one is pressed; false when none has.
bool InputEnterPressed(HWND window);
// Sets the window's PP_FONTNAMESIZE to `font` ("9.WarpSans"): WM_PRESPARAMCHANGED follows.
bool InputFontDropped(HWND window, const char* font);
// A mouse message (WM_BUTTON2DOWN, WM_MOUSEMOVE ...) is posted with mp1 = (x, y) in the window.
bool InputMouse(HWND window, ULONG msg, LONG x, LONG y);
// A drag message (DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP) is sent with mp1 = (x, y); gives the
// window procedure's answer.
MRESULT InputDrag(HWND window, ULONG msg, LONG x, LONG y);
// The user moved or sized a window: `fl` holds SWP_MOVE, SWP_SIZE, SWP_MAXIMIZE, SWP_RESTORE
// or SWP_MINIMIZE; WM_MOVE / WM_SIZE follow.
bool InputWindowPlaced(HWND window, const Rect& rect, ULONG fl);
bool InputFocusMoved(HWND window);
// The screen changed size: the desktop window takes the driver's DesktopSize again.
void InputDesktopResized();

// ---- Reading the windows -------------------------------------------------------------------
struct WindowInfo {
  WindowClass windowClass = WindowClass::Static;
  ULONG id = 0;
  HWND parent = 0;
  HWND owner = 0;
  ULONG style = 0;
  ULONG frameFlags = 0;
  Rect rect;
  bool visible = false;   // WS_VISIBLE of the window itself
  bool showing = false;   // the window and all its parents visible
  bool enabled = true;
  bool inputBlocked = false;  // its top-level window is blocked by a modal dialog
  std::string text;
  USHORT checkState = 0;
  ULONG textLimit = 0;
};
std::optional<WindowInfo> QueryWindowInfo(HWND hwnd);
// In creation order, which is also the z-order from the top down and the tab order.
std::vector<HWND> QueryChildren(HWND hwnd);
// The first window under `under` (depth first, `under` included) with that id, or 0.
HWND FindWindowById(ULONG id, HWND under = HWND_DESKTOP);

// A presentation parameter as raw bytes; `inherit` looks at the parents when the window
// has none of its own. Empty when none is found.
std::string QueryPresParamBytes(HWND hwnd, ULONG id, bool inherit);
// The font the window shows: its own, else the nearest parent's; empty when none has one.
std::string QueryFont(HWND hwnd);
// RGB 0xRRGGBB of the foreground or background the window shows (PP_...COLOR or
// PP_...COLORINDEX, its own or inherited).
std::optional<ULONG> QueryForeground(HWND hwnd);
std::optional<ULONG> QueryBackground(HWND hwnd);
ULONG RgbFromColourIndex(LONG index);

// "size.Face[.attribute...]": "8.Helv", "14.Helvetica.Bold".
struct FontName {
  int pointSize = 0;
  std::string face;
  std::vector<std::string> attributes;
  // Whether one of the attributes is `word` (lower case), in any case: "Bold", "BOLD".
  bool Has(std::string_view word) const;
};
std::optional<FontName> ParseFontName(const std::string& text);
// The text of `font`, as ParseFontName reads it: "12.DejaVu Serif.Bold".
std::string FontNameText(const FontName& font);

struct NotebookPage {
  ULONG id = 0;
  USHORT style = 0;  // BKA_MAJOR, BKA_AUTOPAGESIZE ...
  std::string tabText;
  HWND window = 0;
};
struct NotebookInfo {
  std::vector<NotebookPage> pages;  // first to last
  ULONG topPage = 0;
  HWND pageArea = 0;
  Size majorTab;
  Size minorTab;
  Size pageButton;
  std::optional<ULONG> pageBackground;  // RGB, from BKM_SETNOTEBOOKCOLORS
  std::optional<ULONG> majorTabBackground;
  std::optional<ULONG> minorTabBackground;
  std::optional<ULONG> majorTabForeground;
  std::optional<ULONG> minorTabForeground;
};
std::optional<NotebookInfo> QueryNotebook(HWND notebook);

struct SwitchEntry {
  HSWITCH handle = 0;
  HWND window = 0;
  std::string title;
  bool visible = false;
  bool jumpable = false;
};
std::vector<SwitchEntry> QuerySwitchEntries();

// Every message given to a window procedure, for tests: sent by WinSendMsg (or the core on
// the program's behalf) or posted and dispatched. Pass nullptr to stop observing.
struct MessageEvent {
  bool posted = false;
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
};
using MessageObserver = void (*)(const MessageEvent& event, void* context);
void SetMessageObserver(MessageObserver observer, void* context);

}  // namespace pm
