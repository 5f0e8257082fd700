// Stand-ins for the pages that are not built yet: each is its real template in the notebook,
// with the default and the translated tab text and the font handling every page has; every
// call from the main window is noted ("page call"), so the main window's side of the seam
// can be watched. The build uses a stand-in only while the real page is missing.
#pragma once

#include <array>
#include <string>

#include "app/fontstore.h"
#include "lang/language.h"
#include "platform/pm/pm.h"
#include "tests/app/harness.h"

namespace standin {

struct Page {
  HWND notebook = 0;
  HWND window = 0;
  ULONG id = 0;
  bool busy = false;
};

inline void Called(const std::string& what) { apptest::Note("page call", what); }

inline MRESULT PageProc(Page& page, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PRESPARAMCHANGED && !page.busy) {
    page.busy = true;
    RecordWindowFont(hwnd, PageFontKind);
    page.busy = false;
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

inline HWND Create(Page& page, HWND notebook, ULONG templateId, PFNWP proc, ULONG order,
                   const char* tab) {
  page.notebook = notebook;
  page.window = WinLoadDlg(notebook, notebook, proc, NULLHANDLE, templateId, nullptr);
  page.id = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                  MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, order)));
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(page.id), MPFROMP(tab));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page.id), MPFROMHWND(page.window));
  return page.window;
}

inline void SetTab(const Page& page, LangHandle language, const char* key) {
  std::array<char, TextCapacity> text{};
  GetText(language, key, text);
  WinSendMsg(page.notebook, BKM_SETTABTEXT, MPFROMLONG(page.id), MPFROMP(text.data()));
}

inline void SetFont(const Page& page, const char* font) {
  WinSetPresParam(page.window, PP_FONTNAMESIZE, 256, font);
}

}  // namespace standin
