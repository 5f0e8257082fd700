// The anchor block, the message queue, timers, modal dialogs and the driver behind them.
#include <algorithm>
#include <thread>

#include "platform/dos/failures.h"
#include "platform/pm/state.h"

namespace pm::core {

namespace {

using platform::Milliseconds;

// Timer due times and message stamps share this one monotonic clock, so they can be compared
// directly.
Milliseconds Now() { return platform::CurrentTimeSource().Monotonic(); }

// Shows nothing; waits by sleeping, in steps, so a clock that never moves costs nothing.
class NullDriver final : public Driver {
 public:
  FontMetrics SystemFont() override { return {}; }
  void WaitForInput(std::optional<Milliseconds> deadline) override {
    Milliseconds step{1000};
    // A deadline 250 ms away sleeps 250 ms, one 5 s away sleeps 1 s and leaves the rest to the
    // caller's next pass, and one already overdue sleeps 1 ms, since the difference would be
    // negative.
    if (deadline) step = std::clamp(*deadline - Now(), Milliseconds{1}, step);
    std::this_thread::sleep_for(step);
  }
  ULONG MessageBox(const MessageBoxRequest&) override { return MBID_ERROR; }
};

NullDriver nullDriver;
Driver* driver = nullptr;

QMSG Message(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG q;
  q.hwnd = hwnd;
  q.msg = msg;
  q.mp1 = mp1;
  q.mp2 = mp2;
  q.time = static_cast<ULONG>(Now().count());
  return q;
}

bool Matches(const QMSG& q, HWND filter, ULONG first, ULONG last) {
  // WM_QUIT passes before the filters are looked at, so a loop reading for a single window or
  // message range can still be ended.
  if (q.msg == WM_QUIT) return true;
  if (filter && !IsDescendant(q.hwnd, filter)) return false;
  // Both bounds are inclusive, and the range is ignored only when both are 0.
  if ((first || last) && (q.msg < first || q.msg > last)) return false;
  return true;
}

bool TakePosted(QMSG* out, HWND filter, ULONG first, ULONG last, bool remove) {
  auto& queue = S().queue;
  // Takes the oldest match; messages skipped by the filter keep their places for a later read.
  auto it = std::find_if(queue.begin(), queue.end(),
                         [&](const QMSG& q) { return Matches(q, filter, first, last); });
  if (it == queue.end()) return false;
  *out = *it;
  if (remove) queue.erase(it);
  return true;
}

// The earliest due timer becomes one WM_TIMER; its next due time is a whole period after
// the last one that has passed, so a late reader never sees a backlog.
bool TakeTimer(QMSG* out, HWND filter, ULONG first, ULONG last, bool remove) {
  Milliseconds now = Now();
  Timer* earliest = nullptr;
  for (Timer& t : S().timers) {
    if (t.due > now) continue;
    QMSG probe = Message(t.hwnd, WM_TIMER, MPFROMLONG(t.id), nullptr);
    if (!Matches(probe, filter, first, last)) continue;
    // The strict comparison lets the timer that stands first in the list win a tie.
    if (!earliest || t.due < earliest->due) earliest = &t;
  }
  if (!earliest) return false;
  *out = Message(earliest->hwnd, WM_TIMER, MPFROMLONG(earliest->id), nullptr);
  if (remove) {
    // With due at 100, a period of 50 and now at 230, 130 / 50 + 1 gives 3 periods and the next
    // due time is 250. A timer due exactly now moves on by one period. The division relies on
    // WinStartTimer refusing a zero timeout.
    auto periods = (now - earliest->due) / earliest->period + 1;
    earliest->due += earliest->period * periods;
  }
  return true;
}

std::optional<Milliseconds> NextDeadline() {
  std::optional<Milliseconds> next;
  for (const Timer& t : S().timers) {
    if (!next || t.due < *next) next = t.due;
  }
  return next;
}

bool Take(QMSG* out, HWND filter, ULONG first, ULONG last, bool remove) {
  // Posted messages go first, so a due timer is reported only when no posted message passes the
  // same filter.
  return TakePosted(out, filter, first, last, remove) || TakeTimer(out, filter, first, last, remove);
}

// Counts the modal dialogs over a top-level window and notifies only when it becomes blocked or
// free. Two nested dialogs take the count 0, 1, 2, 1, 0, and only the first and last steps notify.
void Block(HWND topLevel, int delta) {
  if (!topLevel) return;
  int& slot = S().blocked[topLevel];
  bool before = slot > 0;
  slot += delta;
  // Copied because the erase below destroys the entry that slot refers to.
  int count = slot;
  if (count <= 0) S().blocked.erase(topLevel);
  if (before != (count > 0)) Notify(topLevel, ChangeInputBlocked);
}

HWND FirstTabStop(HWND dialog) {
  Window* d = Find(dialog);
  if (!d) return 0;
  for (HWND child : d->children) {
    Window* c = Find(child);
    if (c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) {
      return child;
    }
  }
  return 0;
}

}  // namespace

Driver& D() { return driver ? *driver : nullDriver; }

}  // namespace pm::core

using namespace pm::core;

namespace pm {

Driver* SetDriver(Driver* d) {
  Driver* previous = driver;
  // The new driver must be in place before the resize, which asks the current driver for the
  // desktop size. Null brings back the null driver. Only the pointer is kept, so the caller must
  // keep the driver alive while it is set.
  driver = d;
  InputDesktopResized();
  return previous;
}

void InputDesktopResized() {
  if (Window* desktop = Find(HWND_DESKTOP)) {
    Size size = D().DesktopSize();
    desktop->rect = {0, 0, size.cx, size.cy};
  }
}

Driver& CurrentDriver() { return D(); }

namespace {
DisplayTexts& ShownTexts() {
  static DisplayTexts texts;
  return texts;
}
}  // namespace

void SetDisplayTexts(const DisplayTexts& texts) {
  if (ShownTexts() == texts) return;
  ShownTexts() = texts;
  D().DisplayTextsChanged();
}

const DisplayTexts& QueryDisplayTexts() { return ShownTexts(); }

}  // namespace pm

HAB WinInitialize(ULONG) {
  if (platform::FailureInjected(platform::FailingCall::WinInitialize)) return 0;
  State& s = S();
  // A repeated call gets the existing handle and leaves the desktop and all other state untouched.
  if (s.hab) return s.hab;
  s.hab = 1;
  pm::Size desktop = D().DesktopSize();
  auto record = std::make_unique<Window>();
  record->handle = HWND_DESKTOP;
  record->windowClass = pm::WindowClass::Desktop;
  record->style = WS_VISIBLE;
  record->rect = {0, 0, desktop.cx, desktop.cy};
  record->proc = WinDefWindowProc;
  s.windows.emplace(HWND_DESKTOP, std::move(record));
  return s.hab;
}

bool WinTerminate(HAB hab) {
  State& s = S();
  if (!hab || hab != s.hab) return false;
  if (Window* desktop = Find(HWND_DESKTOP)) {
    // Walks a copy, so a destroy that edits the desktop's child list cannot upset the loop.
    for (HWND child : std::vector<HWND>(desktop->children)) WinDestroyWindow(child);
  }
  HWND nextHandle = s.nextHandle;  // handles are never given twice, even across sessions
  s = State{};
  s.nextHandle = nextHandle;
  return true;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  if (platform::FailureInjected(platform::FailingCall::WinCreateMsgQueue)) return 0;
  State& s = S();
  // One queue exists at a time; a second request gets 0 until WinDestroyMsgQueue has run.
  if (!hab || hab != s.hab || s.hmq) return 0;
  s.hmq = 1;
  return s.hmq;
}

bool WinDestroyMsgQueue(HMQ hmq) {
  State& s = S();
  if (!hmq || hmq != s.hmq) return false;
  s.queue.clear();
  s.timers.clear();
  s.hmq = 0;
  return true;
}

HAB WinQueryAnchorBlock(HWND hwnd) { return Find(hwnd) ? S().hab : 0; }

bool WinGetMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  if (!pqmsg) return false;
  State& s = S();
  // A wait may end with nothing to read, such as after one sleep step, so the queue and timers are
  // tried again each time.
  while (!Take(pqmsg, hwndFilter, first, last, true)) {
    // WinPostMsg wakes the driver only while this is above zero. It is a count because a modal
    // loop can start inside another loop's wait.
    ++s.waiting;
    D().WaitForInput(NextDeadline());
    --s.waiting;
  }
  return pqmsg->msg != WM_QUIT;
}

bool WinPeekMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  return pqmsg && Take(pqmsg, hwndFilter, first, last, fl & PM_REMOVE);
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
  if (!pqmsg) return nullptr;
  return Deliver(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2, true);
}

bool WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State& s = S();
  // Window 0 is accepted and makes a message for the queue itself, which is how WinPostQueueMsg
  // works.
  if (!s.hmq || (hwnd && !Find(hwnd))) return false;
  s.queue.push_back(Message(hwnd, msg, mp1, mp2));
  if (s.waiting > 0) D().Wake();
  return true;
}

bool WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return hmq && hmq == S().hmq && WinPostMsg(0, msg, mp1, mp2);
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return Deliver(hwnd, msg, mp1, mp2, false);
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  State& s = S();
  if (!s.hmq || (hwnd && !Find(hwnd)) || dtTimeout == 0) return 0;
  // Without a window the caller's id is ignored and a fresh one is returned, which is needed to
  // stop the timer.
  if (!hwnd) idTimer = s.nextTimerId++;
  // Starting a timer again replaces the old one, so a window and id pair names at most one timer.
  std::erase_if(s.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
  platform::Milliseconds period{dtTimeout};
  s.timers.push_back({hwnd, idTimer, period, Now() + period});
  return idTimer;
}

bool WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  return std::erase_if(S().timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; }) > 0;
}

ULONG WinProcessDlg(HWND hwndDlg) {
  Window* w = Find(hwndDlg);
  if (!w || w->windowClass != pm::WindowClass::Dialog) return DID_ERROR;
  w->dismissed = false;
  w->result = DID_ERROR;
  HWND ownerTop = TopLevel(w->owner);
  // An owner under the dialog's own top-level window is not blocked, as that would block the
  // dialog too. Block ignores 0.
  if (ownerTop == TopLevel(hwndDlg) || w->owner == HWND_DESKTOP) ownerTop = 0;
  Block(ownerTop, +1);
  WinShowWindow(hwndDlg, true);
  if (!IsDescendant(S().focus, hwndDlg)) {
    if (HWND first = FirstTabStop(hwndDlg)) WinSetFocus(HWND_DESKTOP, first);
  }
  QMSG q;
  // The handle is looked up on each pass because a dispatched message may destroy the dialog,
  // leaving w dangling.
  while (Find(hwndDlg) && !Find(hwndDlg)->dismissed) {
    if (!WinGetMsg(S().hab, &q, 0, 0, 0)) {
      S().queue.push_front(q);  // the outer loop ends on it too
      break;
    }
    WinDispatchMsg(S().hab, &q);
  }
  Block(ownerTop, -1);
  Window* after = Find(hwndDlg);
  // A dialog that was destroyed, or whose loop was ended by WM_QUIT before a dismissal, yields
  // DID_ERROR.
  return after && after->dismissed ? after->result : DID_ERROR;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams) {
  HWND dialog = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dialog) return DID_ERROR;
  ULONG result = WinProcessDlg(dialog);
  WinDestroyWindow(dialog);
  return result;
}

bool WinDismissDlg(HWND hwndDlg, ULONG result) {
  Window* w = Find(hwndDlg);
  if (!w || w->windowClass != pm::WindowClass::Dialog) return false;
  // Only marks and hides the dialog; the loop in WinProcessDlg sees the flag after the current
  // dispatch returns, and the window exists until it is destroyed.
  w->dismissed = true;
  w->result = result;
  WinShowWindow(hwndDlg, false);
  return true;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  bool dialog = w && w->windowClass == pm::WindowClass::Dialog;
  // Handled here because WinDefWindowProc answers WM_CLOSE with WM_QUIT, which would end the outer
  // loops as well.
  if (dialog && msg == WM_CLOSE) {
    WinDismissDlg(hwnd, DID_CANCEL);
    return nullptr;
  }
  if (dialog && msg == WM_COMMAND) {
    USHORT command = SHORT1FROMMP(mp1);
    // Other commands are swallowed and leave the dialog open.
    if (command == DID_OK || command == DID_CANCEL) WinDismissDlg(hwnd, command);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  if (msg == WM_CLOSE) WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
  return nullptr;
}

bool pm::SaveScreenshot(HWND hwnd, const char* pngPath) {
  return Find(hwnd) && pngPath && D().Screenshot(hwnd, pngPath);
}
