// The About page: its translated lines and version, the shared page font.
#include "app/about.h"

#include <array>

#include "pages/fontstore.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "pages/windowfont.h"
#include "resources/ids.h"
#include "support/exceptq.h"
#include "support/init.h"

namespace {

// Builds the About dialog page, inserts it in the notebook, and later fills in its texts and font
// on request. One shared record holds the window handles and page id that CreateAboutPage stores;
// the text and font setters read them, so creation has to come first. A font change on the page
// runs through AboutPageProc into the font store.
struct AboutPageState {
  HWND notebook = 0;
  HWND page = 0;
  ULONG pageId = 0;
  bool busy = false;
};

AboutPageState about;
bool aboutReady = false;

constexpr char DefaultTabText[] = "About";

}  // namespace

void InitAboutPage() {
  velmora::RunOnce(aboutReady, [] {
    InitLanguages();
    about.busy = false;
  });
}

HWND CreateAboutPage(HWND notebook, ULONG& pageSlot) {
  about.notebook = notebook;
  about.page =
      WinLoadDlg(notebook, notebook, AboutPageProc, NULLHANDLE, resources::AboutPage, nullptr);
  about.pageId = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                       MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  pageSlot = about.pageId;
  // The tab carries this fixed text until SetAboutPageTexts replaces it with the language's own.
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(about.pageId), MPFROMP(DefaultTabText));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(about.pageId), MPFROMHWND(about.page));
  WinSetWindowPos(about.page, 0, 0, 0, 0, 0, SWP_MOVE);
  return about.page;
}

// The handle is used at once and never kept: a language switch may free it afterwards.
void SetAboutPageTexts(LangHandle language) {
  // One buffer serves all five lookups, so each text is handed to its window before the next
  // lookup overwrites it.
  std::array<char, TextCapacity> text{};
  GetText(language, "About.tab", text);
  WinSendMsg(about.notebook, BKM_SETTABTEXT, MPFROMLONG(about.pageId), MPFROMP(text.data()));
  GetText(language, "About.1", text);
  WinSetDlgItemText(about.page, resources::About1, text.data());
  GetTextA(language, "About.2", VelmoraVersion, text);
  WinSetDlgItemText(about.page, resources::About2, text.data());
  GetText(language, "About.3", text);
  WinSetDlgItemText(about.page, resources::About3, text.data());
  GetText(language, "About.4", text);
  WinSetDlgItemText(about.page, resources::About4, text.data());
}

void SetAboutPageFont(const char* font) { GiveWindowFont(about.page, font); }

MRESULT AboutPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MOVE);
      return nullptr;
    case WM_PRESPARAMCHANGED:
      // Recording a new font makes the main window give it back to this page, which raises the
      // same message again. The flag sends that nested message to the default procedure instead of
      // recording twice.
      if (about.busy) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      about.busy = true;
      RecordWindowFont(hwnd, PageFontKind);
      about.busy = false;
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
