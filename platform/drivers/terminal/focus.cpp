// The terminal driver's focus, pages and fonts: the tab stops of the active window, the
// notebook page turned from the keyboard, and the page a chosen font goes to.
#include <algorithm>

#include "platform/drivers/terminal/terminal.h"

namespace terminaldriver {

namespace {

// Works out which window, control or notebook page the keyboard acts on, and asks the core to move
// the focus or turn the page. The window tree is queried on each call instead of being cached, so
// hidden or disabled controls drop out at once. What is remembered is lastFocus_, the control that
// last held the focus in a top-level window. EnsureFocus falls back on it when the window has no
// focus, and FontTarget builds on the same focus and notebook searches.
bool Focusable(WindowClass c) {
  return c == WindowClass::EntryField || c == WindowClass::PushButton || c == WindowClass::RadioButton ||
         c == WindowClass::CheckBox;
}

}  // namespace

HWND TerminalDriver::Active() const {
  std::vector<HWND> tops = TopLevels();
  return tops.empty() ? 0 : tops.back();
}

// The first switch entry whose window still answers a query wins; without one it is the first
// top-level window, where Active takes the last.
HWND TerminalDriver::MainWindow() const {
  for (const pm::SwitchEntry& entry : pm::QuerySwitchEntries()) {
    if (pm::QueryWindowInfo(entry.window)) return entry.window;
  }
  std::vector<HWND> tops = TopLevels();
  return tops.empty() ? 0 : tops.front();
}

// Depth first in child order, which becomes the Tab order. A hidden or disabled container is
// skipped with everything in it.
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
    // Climbs the parents so that a focus held in another top-level window does not count as one in
    // this window.
    for (HWND w = focus; w; w = pm::QueryWindowInfo(w) ? pm::QueryWindowInfo(w)->parent : 0) {
      if (w == top) return focus;
    }
  }
  return 0;
}

bool TerminalDriver::EnsureFocus(HWND top) {
  if (!top) return false;
  if (HWND focus = FocusIn(top)) {
    // Noted while the focus is still here, because once another window has taken it the query no
    // longer tells.
    lastFocus_[top] = focus;
    return false;
  }
  // Back in a window after a dialog closed: the focus returns where it was.
  std::vector<HWND> stops = TabStops(top);
  if (stops.empty()) return false;
  auto last = lastFocus_.find(top);
  // The remembered control may have been hidden, disabled or destroyed since, so it counts only
  // while it is still a tab stop.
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
  // Without a current stop, -1 and 0 make a step forward land on the first stop and a step back on
  // the last: with 3 stops, ((0 - 1) % 3 + 3) % 3 = 2.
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

// A given index picks the page outright and delta is ignored; otherwise delta counts from the top
// page and wraps, so -1 from the first of 3 pages gives 2.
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
  // The turn may have hidden the control that had the focus.
  EnsureFocus(Active());
}

// Tries the page that holds the focus, then the top page of the window's notebook, then the whole
// window.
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

}  // namespace terminaldriver
