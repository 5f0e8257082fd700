// The controls' own procedures (entry field, buttons, notebook) and dialogs built from templates.
#include <algorithm>
#include <cstring>

#include "platform/pm/state.h"
#include "resources/templates.h"

namespace pm::core {

namespace {

// The raw bytes of the number in the machine's own order, sizeof(LONG) of them, which is the form
// the colour presentation parameters below are stored in.
std::string Bytes(LONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

bool IsRadio(const Window& w) { return w.windowClass == WindowClass::RadioButton; }
// The primary style is a number in the low bits, not a set of flags, so it is masked out and
// compared whole. Buttons that are not automatic leave their check state to the owner when
// clicked.
bool IsAuto(const Window& w) {
  ULONG kind = w.style & BS_PRIMARYSTYLES;
  return kind == BS_AUTORADIOBUTTON || kind == BS_AUTOCHECKBOX;
}

// Setting the state a button already has is silent, so running over a whole radio group reports
// only the buttons that really change.
void SetCheck(Window& w, USHORT state) {
  if (w.check == state) return;
  w.check = state;
  Notify(w.handle, ChangeCheck);
}

MRESULT StaticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EntryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  switch (msg) {
    case EM_SETTEXTLIMIT:
      // The new limit is in place before the text is set again, and that happens only if the text
      // is too long: with a limit of 5, a text of 8 characters is set again and one of 5 is left
      // alone.
      w->textLimit = SHORT1FROMMP(mp1);
      Notify(hwnd, ChangeTextLimit);
      if (w->text.size() > w->textLimit) SetText(*w, w->text, false);
      return MRFROMLONG(true);
    // Asking also resets the flag, so a second query without an edit in between answers false.
    case EM_QUERYCHANGED: {
      bool changed = w->textChanged;
      w->textChanged = false;
      return MRFROMLONG(changed);
    }
    // Answers the state before the change, so a caller can put it back afterwards.
    case EM_SETREADONLY: {
      bool was = w->style & ES_READONLY;
      w->style = SHORT1FROMMP(mp1) ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
      Notify(hwnd, ChangeStyle);
      return MRFROMLONG(was);
    }
    case EM_QUERYREADONLY:
      return MRFROMLONG((w->style & ES_READONLY) != 0);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT ButtonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  switch (msg) {
    case BM_CLICK:
      ClickButton(hwnd);
      return nullptr;
    case BM_QUERYCHECK:
      return MRFROMSHORT(w->check);
    // Changes this one button only. Unlike a click on an automatic radio button, it does not clear
    // the others in the group.
    case BM_SETCHECK: {
      USHORT previous = w->check;
      SetCheck(*w, SHORT1FROMMP(mp1));
      return MRFROMSHORT(previous);
    }
    // The index counts radio buttons within the group, not children of the dialog, and is the same
    // whichever button of the group is asked. If none is checked the answer is -1.
    case BM_QUERYCHECKINDEX: {
      auto group = RadioGroup(hwnd);
      for (std::size_t i = 0; i < group.size(); ++i) {
        if (Find(group[i])->check) return MRFROMLONG(static_cast<ULONG>(i));
      }
      return MRFROMLONG(static_cast<ULONG>(-1));
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Position of the page in tab order, or -1 for an unknown id. The signed type lets callers test
// for that before doing arithmetic on it.
std::ptrdiff_t PageIndex(const Notebook& nb, ULONG id) {
  auto it = std::find_if(nb.pages.begin(), nb.pages.end(), [id](const Page& p) { return p.id == id; });
  return it == nb.pages.end() ? -1 : it - nb.pages.begin();
}

// The pointer goes into the page list itself, so it must not be kept across an insertion or
// deletion. Page ids stay good across both.
Page* FindPage(Notebook& nb, ULONG id) {
  std::ptrdiff_t index = PageIndex(nb, id);
  return index < 0 ? nullptr : &nb.pages[static_cast<std::size_t>(index)];
}

Size* Dimension(Notebook& nb, ULONG which) {
  if (which == BKA_MAJORTAB) return &nb.majorTab;
  if (which == BKA_MINORTAB) return &nb.minorTab;
  if (which == BKA_PAGEBUTTON) return &nb.pageButton;
  return nullptr;
}

// Only the size is set, so the two zeros for the position are ignored. Pages without
// BKA_AUTOPAGESIZE, or with no window yet, are left as they are.
void FitPageWindow(const Notebook& nb, const Page& page) {
  Window* area = Find(nb.pageArea);
  Window* w = Find(page.window);
  if (!area || !w || !(page.style & BKA_AUTOPAGESIZE)) return;
  WinSetWindowPos(page.window, 0, 0, 0, area->rect.cx, area->rect.cy, SWP_SIZE);
}

MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  Notebook& nb = *w->notebook;
  switch (msg) {
    case BKM_INSERTPAGE: {
      ULONG order = SHORT2FROMMP(mp2);
      // The id is taken before the reference page is checked, so a refused insertion still uses
      // one up. Ids are therefore unique but may have gaps.
      Page page{nb.nextId++, SHORT1FROMMP(mp2), "", 0};
      std::ptrdiff_t ref = PageIndex(nb, LONGFROMMP(mp1));
      // Any order other than the three below appends. With pages 4 and 7, BKA_NEXT after 4 gives
      // position 1, between them, and BKA_PREV before 4 gives position 0.
      std::ptrdiff_t at = static_cast<std::ptrdiff_t>(nb.pages.size());
      if (order == BKA_FIRST) at = 0;
      if (order == BKA_NEXT && ref >= 0) at = ref + 1;
      if (order == BKA_PREV && ref >= 0) at = ref;
      if ((order == BKA_NEXT || order == BKA_PREV) && ref < 0) return MRFROMLONG(0);
      nb.pages.insert(nb.pages.begin() + at, page);
      // The first page put into an empty notebook becomes the top page at once, without a
      // BKN_PAGESELECTED to the owner.
      if (!nb.top) nb.top = page.id;
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(page.id);
    }
    case BKM_DELETEPAGE: {
      if (SHORT1FROMMP(mp2) == BKA_ALL) {
        nb.pages.clear();
      } else if (std::erase_if(nb.pages, [&](const Page& p) { return p.id == LONGFROMMP(mp1); }) == 0) {
        return MRFROMLONG(false);
      }
      if (!FindPage(nb, nb.top)) {
        // Clearing the top first makes TurnToPage report 0 as the page left, not the id of a
        // deleted one. The first page takes over, not a neighbour: deleting top page 3 of 1, 2, 3
        // turns to 1.
        nb.top = 0;
        if (!nb.pages.empty()) TurnToPage(hwnd, nb.pages.front().id);
      }
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(true);
    }
    case BKM_QUERYPAGECOUNT:
      return MRFROMLONG(static_cast<ULONG>(nb.pages.size()));
    case BKM_QUERYPAGEID: {
      ULONG which = SHORT1FROMMP(mp2);
      if (nb.pages.empty()) return MRFROMLONG(0);
      if (which == BKA_TOP) return MRFROMLONG(nb.top);
      if (which == BKA_FIRST) return MRFROMLONG(nb.pages.front().id);
      if (which == BKA_LAST) return MRFROMLONG(nb.pages.back().id);
      // Only the relative queries need the reference page in mp1. With pages 4 and 7, BKA_NEXT of
      // 4 is 7, and BKA_NEXT of 7 is 0, as there is no wrapping round.
      std::ptrdiff_t ref = PageIndex(nb, LONGFROMMP(mp1));
      if (ref < 0) return MRFROMLONG(0);
      if (which == BKA_NEXT && ref + 1 < std::ssize(nb.pages)) return MRFROMLONG(nb.pages[ref + 1].id);
      if (which == BKA_PREV && ref > 0) return MRFROMLONG(nb.pages[ref - 1].id);
      return MRFROMLONG(0);
    }
    case BKM_QUERYPAGEWINDOWHWND: {
      Page* page = FindPage(nb, LONGFROMMP(mp1));
      return MRFROMLONG(page ? page->window : 0);
    }
    case BKM_SETTABTEXT: {
      Page* page = FindPage(nb, LONGFROMMP(mp1));
      if (!page) return MRFROMLONG(false);
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      page->tabText = text ? text : "";
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(true);
    }
    case BKM_QUERYTABTEXT: {
      Page* page = FindPage(nb, LONGFROMMP(mp1));
      auto* out = static_cast<BOOKTEXT*>(PVOIDFROMMP(mp2));
      if (!page) return MRFROMLONG(0);
      // Without a usable buffer the answer is the full length, so a caller can ask first, allocate
      // one byte more for the terminator, and ask again.
      if (!out || !out->pString || out->textLen == 0) return MRFROMLONG(static_cast<ULONG>(page->tabText.size()));
      // One byte is held back for the terminator: a textLen of 5 leaves room for 4 characters. The
      // length returned does not count the terminator.
      std::string cut = CutText(page->tabText, out->textLen - 1);
      std::memcpy(out->pString, cut.data(), cut.size());
      out->pString[cut.size()] = '\0';
      return MRFROMLONG(static_cast<ULONG>(cut.size()));
    }
    case BKM_SETPAGEWINDOWHWND: {
      Page* page = FindPage(nb, LONGFROMMP(mp1));
      HWND pageWindow = HWNDFROMMP(mp2);
      Window* pw = Find(pageWindow);
      // A zero handle is allowed and detaches the page's window; a handle that is not zero must
      // name an existing window.
      if (!page || (pageWindow && !pw)) return MRFROMLONG(false);
      page->window = pageWindow;
      // The parent field and both child lists have to change together, since walks over children
      // rely on them agreeing. The move comes before the fitting, which sizes the window to its
      // new parent.
      if (pw && pw->parent != nb.pageArea) {
        if (Window* oldParent = Find(pw->parent)) std::erase(oldParent->children, pageWindow);
        pw->parent = nb.pageArea;
        Find(nb.pageArea)->children.push_back(pageWindow);
        Notify(pageWindow, ChangeParent);
      }
      FitPageWindow(nb, *page);
      // A window attached to a page that is not on top is hidden, so only the top page shows
      // through the page area.
      WinShowWindow(pageWindow, page->id == nb.top);
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(true);
    }
    case BKM_TURNTOPAGE:
      return MRFROMLONG(TurnToPage(hwnd, LONGFROMMP(mp1)));
    case BKM_SETDIMENSIONS: {
      Size* size = Dimension(nb, SHORT1FROMMP(mp2));
      if (!size) return MRFROMLONG(false);
      *size = {SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)};
      LayoutNotebook(hwnd);
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(true);
    }
    case BKM_QUERYDIMENSIONS: {
      Size* size = Dimension(nb, SHORT1FROMMP(mp1));
      if (!size) return MRFROMLONG(0);
      return MRFROM2SHORT(static_cast<USHORT>(size->cx), static_cast<USHORT>(size->cy));
    }
    case BKM_SETNOTEBOOKCOLORS: {
      ULONG part = SHORT1FROMMP(mp2);
      if (part < BKA_BACKGROUNDPAGECOLORINDEX || part > BKA_FOREGROUNDMINORCOLOR) return MRFROMLONG(false);
      ULONG colour = LONGFROMMP(mp1);
      // An index part is kept under its RGB twin, as the colour it stands for.
      if (part % 2 == 1) {
        colour = RgbFromColourIndex(static_cast<LONG>(colour));
        // Index parts have odd numbers and their RGB twins the even number that follows, so the
        // colours are kept under even parts only and the last setting wins, whichever form it came
        // in.
        ++part;
      }
      nb.colours[part] = colour;
      Notify(hwnd, ChangeNotebook);
      return MRFROMLONG(true);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

PFNWP ClassProcedure(WindowClass windowClass) {
  switch (windowClass) {
    case WindowClass::Dialog: return WinDefDlgProc;
    case WindowClass::EntryField: return EntryFieldProc;
    case WindowClass::PushButton:
    case WindowClass::RadioButton:
    case WindowClass::CheckBox: return ButtonProc;
    case WindowClass::Notebook: return NotebookProc;
    default: return StaticProc;
  }
}

// A group runs from the nearest WS_GROUP sibling at or before the button up to the next one. With
// children A (group), B, C, D (group), asking for C gives the radio buttons among A, B and C. A
// button without a parent is a group of its own.
std::vector<HWND> RadioGroup(HWND radio) {
  Window* w = Find(radio);
  Window* parent = w ? Find(w->parent) : nullptr;
  if (!parent) return {radio};
  auto& siblings = parent->children;
  auto self = std::find(siblings.begin(), siblings.end(), radio);
  auto start = self;
  while (start != siblings.begin() && !(Find(*start)->style & WS_GROUP)) --start;
  std::vector<HWND> group;
  for (auto it = start; it != siblings.end(); ++it) {
    if (it != start && (Find(*it)->style & WS_GROUP)) break;
    if (IsRadio(*Find(*it))) group.push_back(*it);
  }
  return group;
}

void ClickButton(HWND button) {
  Window* w = Find(button);
  if (!w) return;
  switch (w->windowClass) {
    case WindowClass::PushButton:
      // The command is posted, not sent, so the click returns before the owner acts on it, and the
      // owner may then destroy the dialog.
      WinPostMsg(w->owner, WM_COMMAND, MPFROMSHORT(static_cast<USHORT>(w->id)),
                 MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
      return;
    case WindowClass::RadioButton:
      if (IsAuto(*w)) {
        // The clicked button is set and the rest of its group cleared in one pass. The owner hears
        // of the click even if the button was checked already.
        for (HWND other : RadioGroup(button)) SetCheck(*Find(other), other == button ? 1 : 0);
      }
      NotifyOwner(*w, BN_CLICKED, MPFROMHWND(button));
      return;
    case WindowClass::CheckBox:
      if (IsAuto(*w)) SetCheck(*w, w->check ? 0 : 1);
      NotifyOwner(*w, BN_CLICKED, MPFROMHWND(button));
      return;
    default:
      return;
  }
}

bool TurnToPage(HWND notebook, ULONG pageId) {
  Window* w = Find(notebook);
  if (!w || !w->notebook) return false;
  Notebook& nb = *w->notebook;
  Page* next = FindPage(nb, pageId);
  if (!next) return false;
  ULONG old = nb.top;
  // Turning to the page already on top succeeds without any notice to the owner.
  if (old == pageId) return true;
  nb.top = pageId;
  // Two pages may share one window; hiding it for the old page would be needless, as it stays in
  // sight for the new one.
  if (Page* previous = FindPage(nb, old); previous && previous->window != next->window) {
    WinShowWindow(previous->window, false);
  }
  WinShowWindow(next->window, true);
  Notify(notebook, ChangeNotebook);
  PAGESELECTNOTIFY info{notebook, old, pageId};
  // The notebook is looked up again in case it went away during the calls above. The notice lives
  // on this stack frame, so the owner must not keep the pointer.
  if (Window* again = Find(notebook)) NotifyOwner(*again, BKN_PAGESELECTED, MPFROMP(&info));
  return true;
}

// The page area is the notebook less a strip for the major tabs on the side they are on.
void LayoutNotebook(HWND notebook) {
  Window* w = Find(notebook);
  if (!w || !w->notebook) return;
  Notebook& nb = *w->notebook;
  Window* area = Find(nb.pageArea);
  if (!area) return;
  LONG width = w->rect.cx, height = w->rect.cy;
  // A tab larger than the notebook is cut to it, so the page area can shrink to nothing but never
  // gets a negative size.
  LONG tabW = std::min(nb.majorTab.cx, width), tabH = std::min(nb.majorTab.cy, height);
  // The origin is at the bottom left, so tabs on top cost only height. For 300 x 200 with 80 x 22
  // tabs: top gives {0, 0, 300, 178}, bottom {0, 22, 300, 178}, left {80, 0, 220, 200}, and
  // otherwise the strip is on the right, {0, 0, 220, 200}.
  Rect r{0, 0, width, height};
  ULONG style = w->style;
  if (style & (BKS_MAJORTABTOP | BKS_TABBEDDIALOG)) {
    r = {0, 0, width, height - tabH};
  } else if (style & BKS_MAJORTABBOTTOM) {
    r = {0, tabH, width, height - tabH};
  } else if (style & BKS_MAJORTABLEFT) {
    r = {tabW, 0, width - tabW, height};
  } else {
    r = {0, 0, width - tabW, height};
  }
  // Page windows follow the area's size, so an unchanged area needs no work on them either.
  if (r == area->rect) return;
  WinSetWindowPos(nb.pageArea, 0, r.x, r.y, r.cx, r.cy, SWP_MOVE | SWP_SIZE);
  for (const Page& page : nb.pages) FitPageWindow(nb, page);
}

}  // namespace pm::core

using namespace pm::core;

namespace pm {

HWND LoadDialog(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const DialogTemplate& dialog,
                void* pCreateParams) {
  if (!S().hab) return 0;
  if (hwndParent == 0) hwndParent = HWND_DESKTOP;
  if (!Find(hwndParent)) return 0;
  FontMetrics box = D().SystemFont();
  auto toPixels = [&](SHORT x, SHORT y, SHORT cx, SHORT cy) {
    // Dialog units are quarters of the average character width and eighths of its height.
    // Multiplying first keeps the precision: 5 units at a width of 6 give 30 / 4 = 7 pixels, where
    // dividing first would give 5.
    return Rect{x * box.averageCharWidth / 4, y * box.charHeight / 8, cx * box.averageCharWidth / 4,
                cy * box.charHeight / 8};
  };

  HWND hwnd = CreateWindowRecord(WindowClass::Dialog, hwndParent, hwndOwner, dialog.id, dialog.text,
                                 dialog.style, toPixels(dialog.x, dialog.y, dialog.cx, dialog.cy),
                                 pfnDlgProc ? pfnDlgProc : WinDefDlgProc);
  // This reference, like w below, stays in use while more windows are created, so window records
  // must not move in memory when others are added.
  Window& d = *Find(hwnd);
  d.frameFlags = dialog.frameFlags;
  if (dialog.font) SetPresParamQuietly(d, PP_FONTNAMESIZE, std::string(dialog.font) + '\0');
  D().WindowCreated(hwnd);

  for (const ControlTemplate& c : dialog.controls) {
    HWND control = CreateWindowRecord(c.kind, hwnd, hwnd, c.id, "", c.style,
                                      toPixels(c.x, c.y, c.cx, c.cy), nullptr);
    Window& w = *Find(control);
    // The limit has to be set before the text is cut to it; a zero in the template keeps the limit
    // the record came with.
    if (c.textLimit) w.textLimit = c.textLimit;
    w.text = c.kind == WindowClass::EntryField ? CutText(c.text, w.textLimit) : c.text;
    if (c.font) SetPresParamQuietly(w, PP_FONTNAMESIZE, std::string(c.font) + '\0');
    if (c.foreground != NoColour) SetPresParamQuietly(w, PP_FOREGROUNDCOLORINDEX, Bytes(c.foreground));
    if (c.background != NoColour) SetPresParamQuietly(w, PP_BACKGROUNDCOLORINDEX, Bytes(c.background));
    if (c.kind == WindowClass::Notebook) {
      // The notebook's record, page area included, is complete when the driver hears of it.
      w.notebook = std::make_unique<Notebook>();
      w.notebook->pageArea = CreateWindowRecord(WindowClass::PageArea, control, control, 0, "", WS_VISIBLE,
                                                Rect{0, 0, w.rect.cx, w.rect.cy}, nullptr);
    }
    D().WindowCreated(control);
    // The page area starts as large as the notebook, and is brought to its real size only once the
    // driver knows both windows.
    if (w.notebook) {
      D().WindowCreated(w.notebook->pageArea);
      LayoutNotebook(control);
    }
  }

  HWND focus = 0;
  // The first child with WS_TABSTOP, in template order, is offered to the dialog procedure as the
  // focus window; it is 0 if there is none.
  for (HWND child : d.children) {
    if (Find(child)->style & WS_TABSTOP) {
      focus = child;
      break;
    }
  }
  // This comes last, so the procedure finds every control in place. It may destroy the dialog
  // while handling the message, hence the look-up before the handle is returned.
  Deliver(hwnd, WM_INITDLG, MPFROMHWND(focus), pCreateParams, false);
  return Find(hwnd) ? hwnd : 0;
}

}  // namespace pm

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams) {
  // Templates come from the program's own table, so a request for another module's resources
  // fails, as does an unknown id.
  if (hmod != NULLHANDLE) return 0;
  const pm::DialogTemplate* dialog = resources::FindDialogTemplate(idDlg);
  return dialog ? pm::LoadDialog(hwndParent, hwndOwner, pfnDlgProc, *dialog, pCreateParams) : 0;
}
