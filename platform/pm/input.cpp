// What drivers report and read: user input into the core, window and notebook state,
// resolved presentation, the switch list, process, alarm and message box.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/pm/state.h"

using namespace pm::core;

namespace pm {

namespace {

// Input reaches only windows that exist, are enabled with all their parents, and are not
// inside a top-level window a modal dialog is blocking.
Window* Accepting(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || hwnd == HWND_DESKTOP) return nullptr;
  // The walk covers the window and every parent below the desktop, so one disabled ancestor is
  // enough to refuse input to a control that is itself enabled.
  for (Window* x = w; x && x->handle != HWND_DESKTOP; x = Find(x->parent)) {
    if (x->style & WS_DISABLED) return nullptr;
  }
  if (S().blocked.count(TopLevel(hwnd))) return nullptr;
  return w;
}

// The nearest window with a usable value wins over its parents. Within one window the RGB and the
// index form have equal rank: whichever comes first in presParams is taken.
std::optional<ULONG> Colour(HWND hwnd, ULONG rgbId, ULONG indexId) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent)) {
    for (const PresParam& p : w->presParams) {
      // A value under 4 bytes is passed over, so the memcpy below stays inside the stored bytes
      // and the search goes on, up to the parents if need be.
      if ((p.id != rgbId && p.id != indexId) || p.bytes.size() < 4) continue;
      LONG value;
      std::memcpy(&value, p.bytes.data(), sizeof value);
      return p.id == indexId ? RgbFromColourIndex(value) : static_cast<ULONG>(value) & 0xFFFFFF;
    }
    // The desktop's own parameters are still looked at before the walk ends here.
    if (w->handle == HWND_DESKTOP) break;
  }
  return std::nullopt;
}

}  // namespace

bool InputTextEdited(HWND field, const char* text) {
  Window* w = Accepting(field);
  if (!w || w->windowClass != WindowClass::EntryField || (w->style & ES_READONLY)) return false;
  // A null text empties the field.
  SetText(*w, text ? text : "", true);
  return true;
}

bool InputButtonPressed(HWND button) {
  Window* w = Accepting(button);
  if (!w) return false;
  ClickButton(button);
  return true;
}

bool InputRadioChosen(HWND radio) {
  Window* w = Accepting(radio);
  if (!w || w->windowClass != WindowClass::RadioButton) return false;
  ClickButton(radio);
  return true;
}

bool InputPageSelected(HWND notebook, ULONG pageId) {
  return Accepting(notebook) && TurnToPage(notebook, pageId);
}

bool InputCloseRequested(HWND window) {
  // Posted, not sent: the window procedure runs later, from the message loop, and not inside the
  // driver's call.
  return Accepting(window) && WinPostMsg(window, WM_CLOSE, nullptr, nullptr);
}

bool InputCommand(HWND dialog, USHORT command) {
  Window* w = Accepting(dialog);
  if (!w || w->windowClass != WindowClass::Dialog) return false;
  return WinPostMsg(dialog, WM_COMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
}

// Climbs from the window itself outwards. A dialog with no usable default button does not end the
// climb: Enter on a notebook page without one can press the default button of the dialog around
// the notebook.
bool InputEnterPressed(HWND window) {
  if (!Accepting(window)) return false;
  for (Window* d = Find(window); d && d->handle != HWND_DESKTOP; d = Find(d->parent)) {
    if (d->windowClass != WindowClass::Dialog) continue;
    // Only direct children are tried, so a default button on a page nested deeper is not pressed
    // from the outer dialog. The list must name live windows only, as the result of Find is used
    // unchecked.
    for (HWND child : d->children) {
      Window* c = Find(child);
      if (c->windowClass == WindowClass::PushButton && (c->style & BS_DEFAULT) && WinIsWindowVisible(child) &&
          Accepting(child)) {
        ClickButton(child);
        return true;
      }
    }
  }
  return false;
}

bool InputFontDropped(HWND window, const char* font) {
  if (!Accepting(window) || !font) return false;
  // The size counts the NUL, so "8.Helv" is passed as 7 bytes.
  return WinSetPresParam(window, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(font) + 1), font);
}

bool InputMouse(HWND window, ULONG msg, LONG x, LONG y) {
  if (!Accepting(window)) return false;
  // Each coordinate is cut to its low 16 bits. A negative one survives only if the receiver reads
  // it back as signed: (-1, 5) travels as 0x0005FFFF.
  return WinPostMsg(window, msg, MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(y)),
                    MPFROM2SHORT(0, 0));
}

// Delivered at once, because the driver needs the answer. A window that refuses input gives
// nullptr, which the caller cannot tell from a procedure answering 0.
MRESULT InputDrag(HWND window, ULONG msg, LONG x, LONG y) {
  if (!Accepting(window)) return nullptr;
  return Deliver(window, msg, MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(y)), nullptr,
                 false);
}

bool InputWindowPlaced(HWND window, const Rect& rect, ULONG fl) {
  if (!Accepting(window)) return false;
  // The mask keeps a driver from showing, hiding, activating or reordering windows this way. With
  // SWP_ZORDER masked out, the 0 for the window to insert behind has no effect.
  return WinSetWindowPos(window, 0, rect.x, rect.y, rect.cx, rect.cy,
                         fl & (SWP_MOVE | SWP_SIZE | SWP_MAXIMIZE | SWP_MINIMIZE | SWP_RESTORE));
}

bool InputFocusMoved(HWND window) {
  return Accepting(window) && WinSetFocus(HWND_DESKTOP, window);
}

std::optional<WindowInfo> QueryWindowInfo(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return std::nullopt;
  WindowInfo info;
  info.windowClass = w->windowClass;
  info.id = w->id;
  info.parent = w->parent;
  info.owner = w->owner;
  info.style = w->style;
  info.frameFlags = w->frameFlags;
  info.rect = w->rect;
  info.visible = w->style & WS_VISIBLE;
  info.showing = WinIsWindowVisible(hwnd);
  // The window's own bit only. A control in a disabled dialog reads as enabled here, yet Accepting
  // refuses its input.
  info.enabled = !(w->style & WS_DISABLED);
  info.inputBlocked = S().blocked.count(TopLevel(hwnd)) > 0;
  info.text = w->text;
  info.checkState = w->check;
  info.textLimit = w->textLimit;
  return info;
}

std::vector<HWND> QueryChildren(HWND hwnd) {
  // The caller gets a copy, so it may create or destroy windows while going through the list.
  Window* w = Find(hwnd);
  return w ? w->children : std::vector<HWND>{};
}

HWND FindWindowById(ULONG id, HWND under) {
  Window* w = Find(under);
  if (!w) return 0;
  // The desktop is never the answer, even if its id matches. Where ids repeat, the first in
  // depth-first order wins.
  if (w->id == id && under != HWND_DESKTOP) return under;
  for (HWND child : w->children) {
    if (HWND found = FindWindowById(id, child)) return found;
  }
  return 0;
}

std::string QueryPresParamBytes(HWND hwnd, ULONG id, bool inherit) {
  // Without `inherit` the loop ends after the window itself.
  for (Window* w = Find(hwnd); w; w = inherit ? Find(w->parent) : nullptr) {
    for (const PresParam& p : w->presParams) {
      if (p.id == id) return p.bytes;
    }
    if (w->handle == HWND_DESKTOP) break;
  }
  return {};
}

std::string QueryFont(HWND hwnd) {
  std::string bytes = QueryPresParamBytes(hwnd, PP_FONTNAMESIZE, true);
  // With no NUL in the bytes, find gives npos and the whole value is kept.
  return bytes.substr(0, bytes.find('\0'));
}

std::optional<ULONG> QueryForeground(HWND hwnd) {
  return Colour(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX);
}

std::optional<ULONG> QueryBackground(HWND hwnd) {
  return Colour(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX);
}

ULONG RgbFromColourIndex(LONG index) {
  static constexpr ULONG table[] = {
      0xFFFFFF,  // white
      0x000000,  // black
      0xFFFFFF,  // background
      0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00,
      0x000000,  // neutral
      0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000,
      0xCCCCCC,  // pale grey
  };
  // Outside the table the answer is 0, the same as black. Indexes start at -2, so CLR_BACKGROUND
  // (0) reads entry 2 and CLR_PALEGRAY (15) the last, entry 17.
  if (index < CLR_WHITE || index > CLR_PALEGRAY) return 0;
  return table[index - CLR_WHITE];
}

namespace {
bool SameWord(std::string_view text, std::string_view lowerWord) {
  // Only `text` is lowered, so `lowerWord` must already be lower case. Different lengths never
  // match. The cast matters because tolower is undefined for negative char values, such as UTF-8
  // bytes where char is signed.
  return std::equal(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

// The words that may follow a face; everything else after the size belongs to the face, so
// that a face with a dot in its name keeps it ("10.Font 2.0.Bold").
bool IsFontAttribute(std::string_view word) {
  constexpr std::string_view kAttributes[] = {"bold", "italic", "underscore", "strikeout", "outline"};
  return std::any_of(std::begin(kAttributes), std::end(kAttributes),
                     [word](std::string_view a) { return SameWord(word, a); });
}
}  // namespace

bool FontName::Has(std::string_view word) const {
  return std::any_of(attributes.begin(), attributes.end(),
                     [word](const std::string& attribute) { return SameWord(attribute, word); });
}

std::optional<FontName> ParseFontName(const std::string& text) {
  std::string t = text.substr(0, text.find('\0'));
  std::size_t dot = t.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == t.size()) return std::nullopt;
  FontName font;
  for (std::size_t i = 0; i < dot; ++i) {
    // The size is tested before each further digit is added, so it cannot pass 100009 and the int
    // cannot overflow.
    if (t[i] < '0' || t[i] > '9' || font.pointSize > 10000) return std::nullopt;
    font.pointSize = font.pointSize * 10 + (t[i] - '0');
  }
  std::vector<std::string> parts;
  std::istringstream rest(t.substr(dot + 1));
  for (std::string part; std::getline(rest, part, '.');) parts.push_back(part);
  // Attributes are taken off the end until another word is met: "10.Font 2.0.Bold" splits into
  // "Font 2", "0" and "Bold", faceEnd stops at 2 and the face is joined again as "Font 2.0". The
  // first part always stays with the face, so "10.Bold" names a face called Bold.
  std::size_t faceEnd = parts.size();
  while (faceEnd > 1 && (parts[faceEnd - 1].empty() || IsFontAttribute(parts[faceEnd - 1]))) --faceEnd;
  for (std::size_t i = 0; i < faceEnd; ++i) font.face += (i ? "." : "") + parts[i];
  for (std::size_t i = faceEnd; i < parts.size(); ++i) {
    if (!parts[i].empty()) font.attributes.push_back(parts[i]);
  }
  // Refuses "0.Helv" and also "10..Bold", whose first part is empty.
  if (font.face.empty() || font.pointSize == 0) return std::nullopt;
  return font;
}

std::string FontNameText(const FontName& font) {
  // Empty parts dropped in parsing do not come back: "12.Helv..Bold" is written as "12.Helv.Bold".
  std::string text = std::to_string(font.pointSize) + "." + font.face;
  for (const std::string& attribute : font.attributes) text += "." + attribute;
  return text;
}

std::optional<NotebookInfo> QueryNotebook(HWND notebook) {
  Window* w = Find(notebook);
  if (!w || !w->notebook) return std::nullopt;
  const Notebook& nb = *w->notebook;
  NotebookInfo info;
  for (const Page& p : nb.pages) info.pages.push_back({p.id, p.style, p.tabText, p.window});
  info.topPage = nb.top;
  info.pageArea = nb.pageArea;
  info.majorTab = nb.majorTab;
  info.minorTab = nb.minorTab;
  info.pageButton = nb.pageButton;
  // The BKA_ number is itself the index into colours, so that table must reach at least
  // BKA_FOREGROUNDMINORCOLOR (10).
  info.pageBackground = nb.colours[BKA_BACKGROUNDPAGECOLOR];
  info.majorTabBackground = nb.colours[BKA_BACKGROUNDMAJORCOLOR];
  info.minorTabBackground = nb.colours[BKA_BACKGROUNDMINORCOLOR];
  info.majorTabForeground = nb.colours[BKA_FOREGROUNDMAJORCOLOR];
  info.minorTabForeground = nb.colours[BKA_FOREGROUNDMINORCOLOR];
  return info;
}

std::vector<SwitchEntry> QuerySwitchEntries() { return S().switchEntries; }

}  // namespace pm

HSWITCH WinCreateSwitchEntry(HAB hab, const SWCNTRL* pswctl) {
  State& s = S();
  if (!hab || hab != s.hab || !pswctl) return 0;
  pm::SwitchEntry entry;
  // Handles come from a counter, not from the place in the list, so removing one entry leaves the
  // others' handles valid.
  entry.handle = s.nextSwitch++;
  entry.window = pswctl->hwnd;
  // A title may fill the whole array without a NUL, so the length is bounded by the array's size.
  entry.title.assign(pswctl->szSwtitle, strnlen(pswctl->szSwtitle, sizeof pswctl->szSwtitle));
  // SWL_GRAYED counts as not visible.
  entry.visible = pswctl->uchVisibility == SWL_VISIBLE;
  entry.jumpable = pswctl->fbJump == SWL_JUMPABLE;
  s.switchEntries.push_back(entry);
  return entry.handle;
}

bool WinRemoveSwitchEntry(HSWITCH hsw) {
  // A handle that is unknown or already removed erases nothing and gives false.
  return std::erase_if(S().switchEntries, [hsw](const pm::SwitchEntry& e) { return e.handle == hsw; }) > 0;
}

bool WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid) {
  if (!Find(hwnd)) return false;
  if (ppid) *ppid = static_cast<PID>(getpid());
  if (ptid) *ptid = 1;  // the one user-interface thread
  return true;
}

bool WinAlarm(HWND, ULONG rgfType) {
  if (rgfType > WA_ERROR) return false;
  D().Alarm(rgfType);
  return true;
}

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char* pszText, const char* pszCaption,
                    ULONG idWindow, ULONG flStyle) {
  // The request only points at the caller's texts, so a driver may use them during the call but
  // must copy what it keeps. A null caption is passed on, since it means no title, while a null
  // text becomes an empty one.
  pm::MessageBoxRequest request{hwndParent, hwndOwner, pszText ? pszText : "", pszCaption, idWindow,
                                flStyle};
  return D().MessageBox(request);
}
