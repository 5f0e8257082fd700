// Windows: the handle table, procedures and delivery, texts, window words, position,
// visibility, focus and presentation parameters.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pm/state.h"

namespace pm::core {

namespace {
// One observer serves the whole process. Deliver passes it each message, together with the context
// pointer, just before the window's procedure runs.
MessageObserver observer = nullptr;
void* observerContext = nullptr;
}  // namespace

// The state is built on the first call, so code that runs early can use it without depending on
// the order in which static objects are set up.
State& S() {
  static State state;
  return state;
}

// The table owns the window. The pointer is good only until the handle is erased, which a message
// handler can cause through WinDestroyWindow, so code that delivers messages looks the handle up
// again afterwards.
Window* Find(HWND hwnd) {
  auto& windows = S().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : it->second.get();
}

void Notify(HWND hwnd, ULONG changes) {
  if (Find(hwnd)) D().WindowChanged(hwnd, changes);
}

void NotifyTree(HWND hwnd, ULONG changes) {
  Window* w = Find(hwnd);
  if (!w) return;
  D().WindowChanged(hwnd, changes);
  // The child list is copied because a driver call may change it during the loop. A child that has
  // gone by its turn is skipped by the lookup at the top.
  for (HWND child : std::vector<HWND>(w->children)) NotifyTree(child, changes);
}

// Every message sent from this code goes through here. An unknown handle, or a window without a
// procedure, yields null and the observer hears nothing. The window is not touched after its
// procedure returns, since the procedure may have destroyed it.
MRESULT Deliver(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool posted) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return nullptr;
  if (observer) observer({posted, hwnd, msg, mp1, mp2}, observerContext);
  return w->proc(hwnd, msg, mp1, mp2);
}

// The control's id travels in the low half of mp1 and the notification code in the high half, so
// only the lowest 16 bits of the id reach the owner.
void NotifyOwner(const Window& w, USHORT code, MPARAM mp2) {
  Deliver(w.owner, WM_CONTROL, MPFROM2SHORT(static_cast<USHORT>(w.id), code), mp2, false);
}

// Climbs until the parent is the desktop, zero or no longer in the table, and returns the last
// window reached. An unknown handle gives 0.
HWND TopLevel(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent != HWND_DESKTOP && w->parent != 0) {
    Window* parent = Find(w->parent);
    if (!parent) break;
    w = parent;
  }
  return w ? w->handle : 0;
}

// A window counts as its own descendant, because the first handle compared is the window itself.
bool IsDescendant(HWND window, HWND ancestor) {
  for (Window* w = Find(window); w; w = Find(w->parent)) {
    if (w->handle == ancestor) return true;
  }
  return false;
}

// Only the record is made here: no message is sent and the driver is not told. A null procedure
// falls back to the one for the window class.
HWND CreateWindowRecord(WindowClass windowClass, HWND parent, HWND owner, ULONG id, const char* text,
                        ULONG style, const Rect& rect, PFNWP proc) {
  State& s = S();
  auto w = std::make_unique<Window>();
  HWND hwnd = s.nextHandle++;
  w->handle = hwnd;
  w->windowClass = windowClass;
  w->parent = parent;
  w->owner = owner;
  w->id = id;
  w->text = text ? text : "";
  w->style = style;
  w->rect = rect;
  w->restore = rect;
  w->proc = proc ? proc : ClassProcedure(windowClass);
  // Children are kept from top to bottom, so a new window starts beneath its siblings.
  if (Window* p = Find(parent)) p->children.push_back(hwnd);
  s.windows.emplace(hwnd, std::move(w));
  return hwnd;
}

// Cuts to at most maxBytes bytes without splitting a UTF-8 character. For "aé" (61 C3 A9) and a
// limit of 2, the byte at index 2 is a continuation byte, so the cut moves back to 1 and "a" is
// returned.
std::string CutText(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  // A continuation byte at the cut means the cut is inside a character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Only entry fields have a length limit and report changes to their owner. If the limit is 5 and
// the user turns "abcde" into "abcdef", the cut text equals the old one: the driver is told, so
// that it can show the stored text again, but the owner gets no EN_CHANGE.
void SetText(Window& w, const std::string& text, bool fromUser) {
  HWND hwnd = w.handle;
  if (w.windowClass != WindowClass::EntryField) {
    // The same text again changes nothing to show: the clock sets its date line four
    // times a second.
    if (w.text == text) return;
    w.text = text;
    Notify(hwnd, ChangeText);
    return;
  }
  std::string cut = CutText(text, w.textLimit);
  bool changed = cut != w.text;
  w.text = std::move(cut);
  // The driver hears of a user's edit too when the limit cut it.
  if (changed || (fromUser && w.text != text)) Notify(hwnd, ChangeText);
  if (!changed) return;
  // Set before the owner is told, so that a handler of EN_CHANGE already sees the field as
  // changed.
  w.textChanged = true;
  NotifyOwner(w, EN_CHANGE, MPFROMHWND(hwnd));
}

// Keeps one entry per id by replacing the bytes in place. Neither the driver nor the window hears
// of it; WinSetPresParam adds those steps.
void SetPresParamQuietly(Window& w, ULONG id, std::string bytes) {
  auto it = std::find_if(w.presParams.begin(), w.presParams.end(),
                         [id](const PresParam& p) { return p.id == id; });
  if (it != w.presParams.end()) {
    it->bytes = std::move(bytes);
  } else {
    w.presParams.push_back({id, std::move(bytes)});
  }
}

}  // namespace pm::core

using namespace pm;
using namespace pm::core;

namespace pm {

void SetMessageObserver(MessageObserver o, void* context) {
  observer = o;
  observerContext = context;
}

}  // namespace pm

bool WinDestroyWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  // WM_DESTROY reaches the window before its children, while all of them still exist.
  std::vector<HWND> order;
  // Lists each parent before its children. If A holds B and D, and B holds C, the order is A, B,
  // C, D; the removal below runs backwards as D, C, B, A, so no parent goes before its children.
  auto collect = [&](auto&& self, HWND h) -> void {
    order.push_back(h);
    if (Window* x = Find(h)) {
      for (HWND child : x->children) self(self, child);
    }
  };
  collect(collect, hwnd);
  for (HWND h : order) Deliver(h, WM_DESTROY, nullptr, nullptr, false);

  State& s = S();
  // Looked up afresh, because a WM_DESTROY handler may have removed this window or its parent.
  if (Window* parent = Find(Find(hwnd) ? Find(hwnd)->parent : 0)) {
    std::erase(parent->children, hwnd);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    HWND h = *it;
    // A handler may have destroyed this window itself; its cleanup is then already done.
    if (!Find(h)) continue;
    D().WindowDestroyed(h);
    std::erase_if(s.timers, [h](const Timer& t) { return t.hwnd == h; });
    // Messages waiting for the window go with it, but WM_QUIT stays, or the message loop would
    // miss its signal to end.
    std::erase_if(s.queue, [h](const QMSG& q) { return q.hwnd == h && q.msg != WM_QUIT; });
    if (s.focus == h) s.focus = 0;
    s.windows.erase(h);
  }
  return true;
}

bool WinIsWindow(HAB, HWND hwnd) { return Find(hwnd) != nullptr; }

// Searches direct children only. If two share an id, the upper one is found, so the answer can
// change with the z-order.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  Window* p = Find(hwndParent);
  if (!p) return 0;
  for (HWND child : p->children) {
    if (Window* c = Find(child); c && c->id == id) return child;
  }
  return 0;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (cmd == QW_PARENT) return w->parent;
  if (cmd == QW_OWNER) return w->owner;
  if (cmd == QW_TOP) return w->children.empty() ? 0 : w->children.front();
  if (cmd == QW_BOTTOM) return w->children.empty() ? 0 : w->children.back();
  Window* p = Find(w->parent);
  if (!p) return 0;
  auto it = std::find(p->children.begin(), p->children.end(), hwnd);
  if (cmd == QW_NEXT) return (it + 1 < p->children.end()) ? *(it + 1) : 0;
  if (cmd == QW_PREV) return it != p->children.begin() ? *(it - 1) : 0;
  return 0;
}

// Returns the replaced procedure so that the new one can pass messages on to it. A null procedure
// is refused and changes nothing.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  Window* w = Find(hwnd);
  if (!w || !pfnwp) return nullptr;
  PFNWP previous = w->proc;
  w->proc = pfnwp;
  return previous;
}

// Pointers and the numbers of WinSetWindowULong share one map, so writing either kind at an index
// replaces the other.
bool WinSetWindowPtr(HWND hwnd, LONG index, void* p) {
  Window* w = Find(hwnd);
  if (!w || index < 0) return false;
  w->words[index] = reinterpret_cast<std::uintptr_t>(p);
  return true;
}

void* WinQueryWindowPtr(HWND hwnd, LONG index) {
  Window* w = Find(hwnd);
  if (!w || index < 0) return nullptr;
  auto it = w->words.find(index);
  return it == w->words.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  if (index < 0) return WinQueryWindowUShort(hwnd, index);
  auto it = w->words.find(index);
  return it == w->words.end() ? 0 : static_cast<ULONG>(it->second);
}

// A non-negative index stores a window word silently. QWL_STYLE replaces all style bits and tells
// the driver which aspects changed, but sends no WM_SHOW or WM_ENABLE, unlike WinShowWindow and
// WinEnableWindow.
bool WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  Window* w = Find(hwnd);
  if (!w) return false;
  if (index >= 0) {
    w->words[index] = ul;
    return true;
  }
  if (index != QWL_STYLE) return false;
  ULONG old = w->style;
  w->style = ul;
  ULONG changes = ChangeStyle;
  // The exclusive or leaves just the bits that differ, so a flag that was rewritten with the same
  // value is not reported.
  if ((old ^ ul) & WS_VISIBLE) changes |= ChangeVisible;
  if ((old ^ ul) & WS_DISABLED) changes |= ChangeEnabled;
  if (w->windowClass == WindowClass::Notebook) LayoutNotebook(hwnd);
  Notify(hwnd, changes);
  return true;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case QWS_ID: return static_cast<USHORT>(w->id);
    // The restore values are cut to 16 bits: a negative x of -8 reads as 65528 and must be cast to
    // SHORT to get it back.
    case QWS_XRESTORE: return static_cast<USHORT>(w->restore.x);
    case QWS_YRESTORE: return static_cast<USHORT>(w->restore.y);
    case QWS_CXRESTORE: return static_cast<USHORT>(w->restore.cx);
    case QWS_CYRESTORE: return static_cast<USHORT>(w->restore.cy);
    default: return static_cast<USHORT>(WinQueryWindowULong(hwnd, index));
  }
}

bool WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  Window* w = Find(hwnd);
  if (!w || !pswp) return false;
  *pswp = SWP{};
  pswp->x = w->rect.x;
  pswp->y = w->rect.y;
  pswp->cx = w->rect.cx;
  pswp->cy = w->rect.cy;
  pswp->hwnd = hwnd;
  // Reports the window's own flag. A window inside a hidden parent still gives SWP_SHOW;
  // WinIsWindowVisible takes the parents into account.
  pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  if (w->style & WS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
  if (w->style & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
  return true;
}

bool WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
  Window* w = Find(hwnd);
  if (!w || !prcl) return false;
  *prcl = RECTL{0, 0, w->rect.cx, w->rect.cy};
  return true;
}

// The order is fixed: state and rectangle, z-order, the driver, then WM_SIZE, WM_MOVE and showing
// or hiding. Handlers therefore see the finished position.
bool WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  Rect old = w->rect;
  ULONG oldStyle = w->style;
  bool sized = w->style & (WS_MAXIMIZED | WS_MINIMIZED);
  if (fl & (SWP_MAXIMIZE | SWP_MINIMIZE)) {
    // Saved only when leaving the normal state. Going from minimised to maximised must not
    // overwrite the place to return to with the minimised, empty rectangle.
    if (!sized) w->restore = w->rect;
    if (fl & SWP_MAXIMIZE) {
      Rect area{0, 0, 0, 0};
      // Fills the parent's area. A window at 10,20 sized 300 by 200 in an 800 by 600 parent
      // becomes 0,0,800,600, while its restore rectangle keeps 10,20,300,200.
      if (Window* p = Find(w->parent)) area = {0, 0, p->rect.cx, p->rect.cy};
      w->rect = area;
      w->style = (w->style | WS_MAXIMIZED) & ~WS_MINIMIZED;
    } else {
      w->rect = {w->rect.x, w->rect.y, 0, 0};
      w->style = (w->style | WS_MINIMIZED) & ~WS_MAXIMIZED;
    }
  } else if ((fl & SWP_RESTORE) && sized) {
    w->rect = w->restore;
    w->style &= ~(WS_MAXIMIZED | WS_MINIMIZED);
  }
  // Tested after the state change above, so a restore combined with a move or size first returns
  // to the saved rectangle and then applies the new values. Negative sizes become 0.
  if (!(w->style & (WS_MAXIMIZED | WS_MINIMIZED))) {
    if (fl & SWP_MOVE) w->rect.x = x, w->rect.y = y;
    if (fl & SWP_SIZE) w->rect.cx = std::max<LONG>(cx, 0), w->rect.cy = std::max<LONG>(cy, 0);
    w->restore = w->rect;
  } else if (fl & (SWP_MOVE | SWP_SIZE)) {
    // A maximised window keeps its place; the change is where it returns to.
    if (fl & SWP_MOVE) w->restore.x = x, w->restore.y = y;
    if (fl & SWP_SIZE) w->restore.cx = std::max<LONG>(cx, 0), w->restore.cy = std::max<LONG>(cy, 0);
  }

  ULONG changes = 0;
  if (!(w->rect == old) || oldStyle != w->style) changes |= ChangeRect;
  if ((fl & SWP_ZORDER) && Find(w->parent)) {
    auto& siblings = Find(w->parent)->children;
    // Taken out before the search, so the insertion point is right for the shortened list. With A,
    // B, C, placing A behind B gives B, A, C. A sibling that is not found puts the window on top.
    std::erase(siblings, hwnd);
    if (hwndInsertBehind == HWND_BOTTOM) {
      siblings.push_back(hwnd);
    } else {
      auto it = std::find(siblings.begin(), siblings.end(), hwndInsertBehind);
      siblings.insert(hwndInsertBehind == HWND_TOP || it == siblings.end() ? siblings.begin() : it + 1,
                      hwnd);
    }
    changes |= ChangeZOrder;
  }
  if (fl & SWP_ACTIVATE) changes |= ChangeActive;
  if (changes) Notify(hwnd, changes);
  // If the window went away during the notification, the old rectangle stands in, no difference is
  // seen and the lookups that depend on one are not reached.
  Rect now = Find(hwnd) ? Find(hwnd)->rect : old;
  if (now.cx != old.cx || now.cy != old.cy) {
    if (Find(hwnd)->windowClass == WindowClass::Notebook) LayoutNotebook(hwnd);
    // mp1 carries the old size and mp2 the new one, each with the width in the low half.
    Deliver(hwnd, WM_SIZE, MPFROM2SHORT(static_cast<USHORT>(old.cx), static_cast<USHORT>(old.cy)),
            MPFROM2SHORT(static_cast<USHORT>(now.cx), static_cast<USHORT>(now.cy)), false);
  }
  if (now.x != old.x || now.y != old.y) Deliver(hwnd, WM_MOVE, nullptr, nullptr, false);
  if (fl & SWP_SHOW) WinShowWindow(hwnd, true);
  if (fl & SWP_HIDE) WinShowWindow(hwnd, false);
  return true;
}

bool WinShowWindow(HWND hwnd, bool fShow) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  // Asking for the present state succeeds without a message, so handlers of WM_SHOW see real
  // changes only.
  if (bool(w->style & WS_VISIBLE) == fShow) return true;
  w->style = fShow ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
  Notify(hwnd, ChangeVisible);
  Deliver(hwnd, WM_SHOW, MPFROMLONG(fShow), nullptr, false);
  return true;
}

bool WinIsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return false;
  // The window and each parent below the desktop must have WS_VISIBLE; the desktop's own flag is
  // not consulted.
  for (; w && w->handle != HWND_DESKTOP; w = Find(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

bool WinEnableWindow(HWND hwnd, bool fEnable) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  // The flag has the opposite sense to the argument: the two differ exactly when the window is
  // already in the wanted state.
  if (bool(w->style & WS_DISABLED) != fEnable) return true;
  w->style = fEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
  Notify(hwnd, ChangeEnabled);
  Deliver(hwnd, WM_ENABLE, MPFROMLONG(fEnable), nullptr, false);
  return true;
}

// Looks at the window's own flag only; a disabled parent does not count.
bool WinIsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

bool WinSetFocus(HWND, HWND hwnd) {
  State& s = S();
  // Focus on the desktop is stored as no focus, handle 0.
  if (hwnd == HWND_DESKTOP) hwnd = 0;
  if (hwnd && !Find(hwnd)) return false;
  HWND old = s.focus;
  if (old == hwnd) return true;
  // Changed before anyone is told, so WinQueryFocus gives the new window even while the old one
  // handles its loss. The loser hears first, then the winner.
  s.focus = hwnd;
  Notify(old, ChangeFocus);
  Notify(hwnd, ChangeFocus);
  auto tellOwner = [](HWND field, USHORT code) {
    // Looked up again, because the WM_SETFOCUS just delivered may have destroyed the field.
    Window* w = Find(field);
    if (w && w->windowClass == WindowClass::EntryField) NotifyOwner(*w, code, MPFROMHWND(field));
  };
  if (Find(old)) {
    Deliver(old, WM_SETFOCUS, MPFROMHWND(hwnd), MPFROMLONG(false), false);
    tellOwner(old, EN_KILLFOCUS);
  }
  if (Find(hwnd)) {
    Deliver(hwnd, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(true), false);
    tellOwner(hwnd, EN_SETFOCUS);
  }
  return true;
}

HWND WinQueryFocus(HWND) { return S().focus; }

LONG WinQuerySysValue(HWND, LONG index) {
  Window* desktop = Find(HWND_DESKTOP);
  // Without a desktop window, the size comes from the driver.
  Rect r = desktop ? desktop->rect : Rect{0, 0, D().DesktopSize().cx, D().DesktopSize().cy};
  if (index == SV_CXSCREEN) return r.cx;
  if (index == SV_CYSCREEN) return r.cy;
  return 0;
}

bool WinSetWindowText(HWND hwnd, const char* text) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return false;
  SetText(*w, text ? text : "", false);
  return true;
}

// The buffer size includes the closing zero, and the result does not. A buffer of 3 for "aé"
// receives "a" and returns 1, because CutText keeps characters whole. An unknown window gives an
// empty string.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char* pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  Window* w = Find(hwnd);
  std::string text = w ? CutText(w->text, static_cast<std::size_t>(cchBufferMax - 1)) : "";
  std::memcpy(pchBuffer, text.data(), text.size());
  pchBuffer[text.size()] = '\0';
  return static_cast<LONG>(text.size());
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? static_cast<LONG>(w->text.size()) : 0;
}

bool WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* text) {
  return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), text);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char* pchBuffer) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  if (!item && pchBuffer && cchBufferMax > 0) pchBuffer[0] = '\0';
  return static_cast<ULONG>(WinQueryWindowText(item, cchBufferMax, pchBuffer));
}

bool WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, bool fSigned) {
  // The same 16 bits read two ways: 65535 is written as "-1" when signed and "65535" when not.
  std::string text = fSigned ? std::to_string(static_cast<SHORT>(usValue)) : std::to_string(usValue);
  return WinSetDlgItemText(hwndDlg, idItem, text.c_str());
}

// Accepts spaces around a decimal number, and a sign only when fSigned is set: "  -42 " gives -42.
// On failure the caller's result is left untouched.
bool WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* psResult, bool fSigned) {
  Window* w = Find(WinWindowFromID(hwndDlg, idItem));
  if (!w || !psResult) return false;
  const std::string& t = w->text;
  std::size_t i = 0, end = t.size();
  while (i < end && t[i] == ' ') ++i;
  while (end > i && t[end - 1] == ' ') --end;
  bool negative = false;
  if (fSigned && i < end && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  // Reached with nothing left for empty text, spaces alone or a lone sign, none of which is a
  // number.
  if (i == end) return false;
  long value = 0;
  for (; i < end; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + (t[i] - '0');
    // Stops long digit strings before they can overflow the sum; the exact range is checked after
    // the loop.
    if (value > 65536) return false;
  }
  if (negative) value = -value;
  // An unsigned value above 32767 is accepted and returned by its bits: 40000 arrives as -25536,
  // which the caller casts to USHORT.
  if (fSigned ? (value < -32768 || value > 32767) : value > 65535) return false;
  *psResult = static_cast<SHORT>(static_cast<USHORT>(value & 0xFFFF));
  return true;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

bool WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, const void* pbParam) {
  Window* w = Find(hwnd);
  if (!w || (!pbParam && cbParam)) return false;
  const char* bytes = static_cast<const char*>(pbParam);
  std::size_t size = cbParam;
  // A font name is kept up to and including its first zero byte, whatever length the caller gave:
  // "9.Sans", a zero and two more bytes are stored as 7 bytes.
  if (id == PP_FONTNAMESIZE) {
    const void* nul = std::memchr(bytes, '\0', cbParam);
    if (nul) size = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) + 1;
  }
  SetPresParamQuietly(*w, id, std::string(bytes, size));
  // The driver is told about the whole subtree, since children can inherit the value; the message
  // goes to this window alone.
  NotifyTree(hwnd, ChangePresParam);
  Deliver(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr, false);
  return true;
}

bool WinRemovePresParam(HWND hwnd, ULONG id) {
  Window* w = Find(hwnd);
  if (!w) return false;
  auto removed = std::erase_if(w->presParams, [id](const PresParam& p) { return p.id == id; });
  // Nothing was stored under this id, so nobody is told.
  if (!removed) return false;
  NotifyTree(hwnd, ChangePresParam);
  Deliver(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr, false);
  return true;
}

namespace {
bool IsColourIndex(ULONG id) { return id == PP_FOREGROUNDCOLORINDEX || id == PP_BACKGROUNDCOLORINDEX; }
}  // namespace

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, ULONG* pulId, ULONG cbBuf, void* pbBuf,
                        ULONG fs) {
  // Both ids are tried on one window before its parent is looked at, so a near id2 wins over a
  // distant id1. Without QPF_INHERIT only the window itself is searched.
  for (Window* w = Find(hwnd); w; w = (fs & QPF_INHERIT) ? Find(w->parent) : nullptr) {
    for (ULONG id : {id1, id2}) {
      if (id == 0) continue;
      auto it = std::find_if(w->presParams.begin(), w->presParams.end(),
                             [id](const PresParam& p) { return p.id == id; });
      if (it == w->presParams.end()) continue;
      std::string bytes = it->bytes;
      bool asRgb = (id == id1 && (fs & QPF_ID1COLORINDEX)) || (id == id2 && (fs & QPF_ID2COLORINDEX));
      // The flag converts only parameters that hold a colour index; others are returned as stored.
      if (asRgb && IsColourIndex(id) && bytes.size() >= sizeof(LONG)) {
        LONG index;
        std::memcpy(&index, bytes.data(), sizeof index);
        ULONG rgb = pm::RgbFromColourIndex(index);
        bytes.assign(reinterpret_cast<const char*>(&rgb), sizeof rgb);
      }
      if (pulId) *pulId = id;
      // A value longer than the buffer is cut to fit, and the result is the number of bytes
      // copied, not the full length.
      std::size_t n = std::min<std::size_t>(bytes.size(), cbBuf);
      if (n) std::memcpy(pbBuf, bytes.data(), n);
      return static_cast<ULONG>(n);
    }
    if (w->handle == HWND_DESKTOP) break;
  }
  if (pulId) *pulId = 0;
  return 0;
}
