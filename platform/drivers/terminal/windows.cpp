// The terminal driver's window records: each entry field's editing state, the text each
// window last showed and the attributes of its own font, kept as the core creates, changes
// and destroys windows.
#include "platform/drivers/terminal/terminal.h"

namespace terminaldriver {

namespace {

attr_t FontAttributes(HWND hwnd) {
  return Attributes(FaceOf(pm::QueryPresParamBytes(hwnd, PP_FONTNAMESIZE, false).c_str()));
}

}  // namespace

attr_t TerminalDriver::OwnFace(HWND hwnd) const {
  auto it = ownFace_.find(hwnd);
  return it == ownFace_.end() ? A_NORMAL : it->second;
}

void TerminalDriver::WindowCreated(HWND hwnd) {
  std::optional<WindowInfo> info = pm::QueryWindowInfo(hwnd);
  if (!info) return;
  ownFace_[hwnd] = FontAttributes(hwnd);
  if (info->windowClass == WindowClass::EntryField) {
    // A field opens at its start, as on the desktop: the front of a long text is the part
    // that says what it is ("CET-1" of a TZ text).
    fields_[hwnd].Sync(info->text);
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
  if (changes & pm::ChangePresParam) ownFace_[hwnd] = FontAttributes(hwnd);
  if (info->windowClass == WindowClass::EntryField) {
    FieldEdit& edit = fields_[hwnd];
    if (changes & pm::ChangeText) edit.Sync(info->text);
    if ((changes & pm::ChangeFocus) && WinQueryFocus(HWND_DESKTOP) == hwnd) edit.Home();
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
  ownFace_.erase(hwnd);
  if (fontList_ && fontList_->target == hwnd) fontList_.reset();
  dirty_ = true;
}

}  // namespace terminaldriver
