// The terminal driver's input: keys and mouse clicks read from curses and reported through the
// core's input functions, and the message box that waits for its answer.
#include <algorithm>
#include <utility>

#include "platform/drivers/terminal/terminal.h"

namespace terminaldriver {

namespace {

// Turns curses keys and mouse presses into calls on the core. ReadKey takes one key at a time and
// HandleKey routes it: resize and mouse first, then an open message box, then an open font list,
// then the window-wide shortcuts, and last the control with the focus. Clicks are matched against
// the cells kept in tabs_ and placed_. MessageBox runs its own loop of Render and ReadKey until
// its box has a result.
constexpr int Ctrl(char c) { return c & 0x1F; }
constexpr int Escape = 27;
constexpr int Delete = 127;

// The order matters, because MessageBox picks the default button by position. Help goes last and
// so does not shift the others; a style not listed gets a lone OK.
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

}  // namespace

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
      // Not an Alt combination, so the second key goes back to be read next: Escape then Tab
      // arrives as two keys. Characters and key codes need different calls to be put back.
      unget_wch(static_cast<wchar_t>(next));
    } else if (nextKind == KEY_CODE_YES) {
      ungetch(static_cast<int>(next));
    }
  }
  keysPending_ = true;
  HandleKey(key);
  return true;
}

// The edit has already changed when the core is asked. If the core refuses, the edit is set back
// to the window's own text so that the two agree again.
void TerminalDriver::Report(HWND field, FieldEdit& edit) {
  std::string text = edit.Text();
  if (!pm::InputTextEdited(field, text.c_str())) {
    beep();
    if (std::optional<WindowInfo> info = pm::QueryWindowInfo(field)) edit.Sync(info->text);
  }
  dirty_ = true;
}

// A change to the text is reported only when the edit call returns true; caret moves just ask for
// a redraw.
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
  // Drops the control characters, 0 to 0x1F and 0x7F to 0x9F; text starts again at 0xA0.
  if (key.code < 0x20 || (key.code >= 0x7F && key.code < 0xA0)) return;
  if (info.style & ES_READONLY) return beep(), void();
  if (!edit.Insert(static_cast<char32_t>(key.code), info.textLimit)) return beep(), void();
  Report(field, edit);
}

void TerminalDriver::HandleKey(const Key& key) {
  if (key.function && key.code == KEY_RESIZE) return Resize();
  if (key.function && key.code == KEY_MOUSE) return HandleMouse();
  // Both come before the shortcuts, so F10 cannot ask the program to close while a box or the font
  // list is open.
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
  // Escape asks a dialog to close but leaves the main window alone; that takes F10, Ctrl+Q or
  // Ctrl+C.
  if (key.Is(Escape)) {
    if (top && top != MainWindow()) pm::InputCloseRequested(top);
    return;
  }
  if (key.function && (key.code == ctrlPageUp_ || key.code == ctrlPageDown_)) {
    return TurnPage(NotebookIn(top), std::nullopt, key.code == ctrlPageUp_ ? -1 : +1);
  }
  // F2 stands for the first page, so F4 gives index 2. TurnPage beeps when the notebook has fewer
  // pages.
  if (key.function && key.code >= KEY_F(2) && key.code <= KEY_F(4)) {
    return TurnPage(NotebookIn(top), static_cast<std::size_t>(key.code - KEY_F(2)), 0);
  }
  if (key.alt && key.code >= '1' && key.code <= '9') {
    return TurnPage(NotebookIn(top), static_cast<std::size_t>(key.code - '1'), 0);
  }
  if (key.function && key.code == KEY_F(6)) {
    if (HWND target = FontTarget()) {
      std::string current = pm::QueryFont(target);
      // A font that is not in the list leaves the first entry chosen; 12.Helvetica.Bold gives 5.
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
  // Fields come before the arrow and Space handling below, since here Left, Right and Space belong
  // to the text.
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
    // Adding count first keeps the unsigned index from going below zero: with 2 buttons, (0 + 2 -
    // 1) % 2 = 1.
    box_->chosen = (box_->chosen + count - 1) % count;
  } else if (key.Is('\r') || key.Is('\n') || key.Is(' ') || (key.function && key.code == KEY_ENTER)) {
    box_->result = box_->buttons[box_->chosen].id;
  } else if (key.Is(Escape)) {
    // Escape answers only a box with a Cancel button or a single button; a Yes and No box stays
    // open.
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
    // Copied first because reset destroys the list, which is closed before the core is told of the
    // font.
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
  // Backwards, so where windows overlap the one placed last gets the click.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (!it->cells.Contains(event.y, event.x)) continue;
    std::optional<WindowInfo> info = pm::QueryWindowInfo(it->hwnd);
    if (!info) return;
    // Mouse positions are pixels from the window's bottom left, a cell's middle.
    LONG x = (event.x - it->cells.col) * PixelsPerColumn + PixelsPerColumn / 2;
    // Screen rows count down from the top and y counts up from the bottom, so the offset is taken
    // from the height: the window's top row gives cy less half a row. The max below keeps a cell
    // that reaches past the rectangle from giving a negative y.
    LONG y = info->rect.cy - ((event.y - it->cells.row) * PixelsPerRow + PixelsPerRow / 2);
    pm::InputMouse(it->hwnd, WM_BUTTON2DOWN, x, std::max<LONG>(y, 0));
    return;
  }
}

void TerminalDriver::Click(int row, int col) {
  dirty_ = true;
  // An open box takes the click even when it misses the buttons, so nothing behind it reacts.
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
    // Items start one row below the list's top: with the list at row 5, a click on row 7 gives
    // item 1. Rows past the last choice are ignored and the list stays open.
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
    // A button with BS_NOPOINTERFOCUS is pressed by a click while the focus stays where it is.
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
      // This continues the loop, not the switch: a static text or a container lets the click
      // through to windows placed before it.
      default:
        continue;
    }
  }
}

// Blocks until there is an answer. The box lives in this call and box_ only points at it, so box_
// must be put back before returning; an outer box or font list saved here then carries on.
ULONG TerminalDriver::MessageBox(const pm::MessageBoxRequest& request) {
  if (!screen_) return MBID_ERROR;
  Box box;
  box.request = &request;
  box.buttons = BoxButtons(request.style);
  // A default past the last button is passed over: MB_DEFBUTTON3 with OK and Cancel leaves the
  // first one chosen.
  if ((request.style & MB_DEFBUTTON3) && box.buttons.size() > 2) box.chosen = 2;
  else if ((request.style & MB_DEFBUTTON2) && box.buttons.size() > 1) box.chosen = 1;
  Box* outer = std::exchange(box_, &box);
  std::optional<FontList> list = std::exchange(fontList_, std::nullopt);
  dirty_ = true;
  while (!box.result) {
    Render();
    if (!ReadKey()) Sleep(-1);
    keysPending_ = true;
    // With the input gone no key can come, so the highlighted button becomes the answer and the
    // loop ends.
    if (inputGone_) box.result = box.buttons[box.chosen].id;
  }
  box_ = outer;
  fontList_ = list;
  dirty_ = true;
  return *box.result;
}

}  // namespace terminaldriver
