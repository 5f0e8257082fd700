// The headless display driver: scripted input, recorded alarms and message boxes.
#include "platform/drivers/headless/headless.h"

namespace headless {

// Plays a scripted user against the window layer. Construction makes this driver the current one,
// and each WaitForInput then runs one action from the script. An action finds its window by id and
// calls a method here, which hands the input to the matching pm::Input function. Message boxes are
// stored and answered at once, and the query methods read the resulting window state back from pm.
HeadlessDriver::HeadlessDriver() : previous_(pm::SetDriver(this)) {}

// Reinstates what SetDriver gave back at construction, so nested drivers must be destroyed in
// reverse order of creation.
HeadlessDriver::~HeadlessDriver() { pm::SetDriver(previous_); }

void HeadlessDriver::SetDesktopSize(pm::Size size) {
  desktop_ = size;
  // A driver that is not current only stores the size, without announcing it.
  if (&pm::CurrentDriver() == this) pm::InputDesktopResized();
}

void HeadlessDriver::WaitForInput(std::optional<Milliseconds> deadline) {
  ++waits_;
  // Stored before the action runs, because AdvanceToDeadline reads it from inside that action.
  lastDeadline_ = deadline;
  // An exhausted script ends the message loop instead of waiting for ever; each further call posts
  // another WM_QUIT.
  if (script_.empty()) {
    quitPosted_ = true;
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    return;
  }
  // Taken off the script before it runs: if the action leads to a nested WaitForInput, that call
  // must get the next action, not this one again.
  Action next = std::move(script_.front());
  script_.pop_front();
  next(*this);
}

ULONG HeadlessDriver::MessageBox(const pm::MessageBoxRequest& request) {
  Box box;
  box.parent = request.parent;
  box.owner = request.owner;
  box.text = request.text ? request.text : "";
  // Keeps a null caption distinguishable from an empty one, since both are stored as "".
  box.hasCaption = request.caption != nullptr;
  box.caption = request.caption ? request.caption : "";
  box.id = request.id;
  box.style = request.style;
  boxes_.push_back(std::move(box));
  return answer_;
}

// Sends one edit per UTF-8 character, each carrying the field's whole new text. With "a" in the
// field, typing the two bytes C3 A9 gives n = 2 and a single edit to "aé". On failure the
// characters already taken stay in the field.
bool HeadlessDriver::Type(HWND field, std::string_view text) {
  std::string now = Text(field);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    std::string next = now + std::string(text.substr(i, n));
    if (!pm::InputTextEdited(field, next.c_str())) return false;
    std::string taken = Text(field);
    // An edit can be accepted and still leave other text in the field; typing stops there.
    if (taken != next) return false;
    now = std::move(taken);
    i += n;
  }
  return true;
}

bool HeadlessDriver::Replace(HWND field, const char* text) { return pm::InputTextEdited(field, text); }
bool HeadlessDriver::Press(HWND button) { return pm::InputButtonPressed(button); }
bool HeadlessDriver::Choose(HWND radio) { return pm::InputRadioChosen(radio); }
bool HeadlessDriver::SelectPage(HWND notebook, ULONG pageId) {
  return pm::InputPageSelected(notebook, pageId);
}
bool HeadlessDriver::DropFont(HWND window, const char* font) { return pm::InputFontDropped(window, font); }
bool HeadlessDriver::RequestClose(HWND window) { return pm::InputCloseRequested(window); }
bool HeadlessDriver::Mouse(HWND window, ULONG msg, LONG x, LONG y) {
  return pm::InputMouse(window, msg, x, y);
}
MRESULT HeadlessDriver::Drag(HWND window, ULONG msg, LONG x, LONG y) {
  return pm::InputDrag(window, msg, x, y);
}
bool HeadlessDriver::Focus(HWND window) { return pm::InputFocusMoved(window); }
bool HeadlessDriver::Place(HWND window, const pm::Rect& rect, ULONG fl) {
  return pm::InputWindowPlaced(window, rect, fl);
}

// Works only with a ManualClock installed; under another clock it gives false and time is
// untouched. A zero or negative step gives true but moves nothing.
bool HeadlessDriver::Advance(Milliseconds step) {
  auto* clock = dynamic_cast<platform::ManualClock*>(&platform::CurrentTimeSource());
  if (!clock) return false;
  clock->Advance(step);
  return true;
}

// An unknown window gives the same empty string as a window without text.
std::string HeadlessDriver::Text(HWND window) {
  auto info = pm::QueryWindowInfo(window);
  return info ? info->text : std::string();
}

bool HeadlessDriver::Visible(HWND window) { return WinIsWindowVisible(window); }

USHORT HeadlessDriver::CheckState(HWND window) {
  auto info = pm::QueryWindowInfo(window);
  return info ? info->checkState : 0;
}

HWND HeadlessDriver::Focused() { return WinQueryFocus(HWND_DESKTOP); }

std::string HeadlessDriver::Font(HWND window) { return pm::QueryFont(window); }

std::string HeadlessDriver::OwnFont(HWND window) {
  std::string bytes = pm::QueryPresParamBytes(window, PP_FONTNAMESIZE, false);
  // Cuts at the first NUL; without one, find gives npos and the whole value is kept.
  return bytes.substr(0, bytes.find('\0'));
}

std::optional<ULONG> HeadlessDriver::Foreground(HWND window) { return pm::QueryForeground(window); }
std::optional<ULONG> HeadlessDriver::Background(HWND window) { return pm::QueryBackground(window); }

namespace script {

namespace {
// Called when an action runs, not when the script is built, so a script can name windows that
// earlier actions open.
HWND ById(ULONG id) { return pm::FindWindowById(id); }
}  // namespace

HeadlessDriver::Action Type(ULONG id, std::string text) {
  return [id, text](HeadlessDriver& d) { d.Type(ById(id), text); };
}
HeadlessDriver::Action Replace(ULONG id, std::string text) {
  return [id, text](HeadlessDriver& d) { d.Replace(ById(id), text.c_str()); };
}
HeadlessDriver::Action Press(ULONG id) {
  return [id](HeadlessDriver& d) { d.Press(ById(id)); };
}
HeadlessDriver::Action Choose(ULONG id) {
  return [id](HeadlessDriver& d) { d.Choose(ById(id)); };
}
HeadlessDriver::Action SelectPage(ULONG notebookId, std::size_t index) {
  return [notebookId, index](HeadlessDriver& d) {
    HWND notebook = ById(notebookId);
    auto info = pm::QueryNotebook(notebook);
    // The zero-based index becomes a page id only now; an index past the last page does nothing.
    if (info && index < info->pages.size()) d.SelectPage(notebook, info->pages[index].id);
  };
}
HeadlessDriver::Action DropFont(ULONG id, std::string font) {
  return [id, font](HeadlessDriver& d) { d.DropFont(ById(id), font.c_str()); };
}
HeadlessDriver::Action Close(ULONG id) {
  return [id](HeadlessDriver& d) { d.RequestClose(ById(id)); };
}
HeadlessDriver::Action Advance(Milliseconds step) {
  return [step](HeadlessDriver& d) { d.Advance(step); };
}
// Moves the clock exactly to the deadline of the current wait: with the deadline at 1250 ms and
// the clock at 1000 ms it advances 250 ms. Without a deadline, or with one already reached, it
// does nothing.
HeadlessDriver::Action AdvanceToDeadline() {
  return [](HeadlessDriver& d) {
    if (!d.LastDeadline()) return;
    Milliseconds now = platform::CurrentTimeSource().Monotonic();
    if (*d.LastDeadline() > now) d.Advance(*d.LastDeadline() - now);
  };
}

}  // namespace script

}  // namespace headless
