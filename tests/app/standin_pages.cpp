// Stand-ins for the Clock page, the Zone page and the clock-setting dialog, used while those
// are not built: each page is its real template in the notebook, with the default and the
// translated tab text and the font handling every page has; every call from the main
// window is noted ("page call"), so the main window's side of the seam can be watched.
#include <array>
#include <span>
#include <string>

#include "app/fontstore.h"
#include "clock/clockpage.h"
#include "lang/language.h"
#include "resources/ids.h"
#include "setclock/editdlg.h"
#include "tests/app/harness.h"
#include "zone/zonepage.h"

namespace {

// Puts two dialog pages into a notebook and notes most of the calls made on them. The two create
// functions fill one shared record per page with its notebook, window and page id. The tab and
// font functions work from that record, so creation has to come first. Window messages for both
// pages pass through PageProc, which records font changes and leaves the rest to the default
// dialog procedure.
struct StandInPage {
  HWND notebook = 0;
  HWND window = 0;
  ULONG id = 0;
  // Set while PageProc records a font, so that a font message arriving meanwhile goes to the
  // default procedure instead of starting a second recording.
  bool busy = false;
};
StandInPage clockPage, zonePage;

void Called(const std::string& what) { apptest::Note("page call", what); }

MRESULT PageProc(StandInPage& page, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PRESPARAMCHANGED && !page.busy) {
    page.busy = true;
    RecordWindowFont(hwnd, PageFontKind);
    page.busy = false;
    return nullptr;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND Create(StandInPage& page, HWND notebook, ULONG templateId, PFNWP proc, ULONG order,
            const char* tab) {
  page.notebook = notebook;
  page.window = WinLoadDlg(notebook, notebook, proc, NULLHANDLE, templateId, nullptr);
  // The id returned here is what ties the tab text and the dialog window to the new page, so the
  // insertion has to come before both messages below.
  page.id = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                  MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, order)));
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(page.id), MPFROMP(tab));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page.id), MPFROMHWND(page.window));
  return page.window;
}

void SetTab(const StandInPage& page, LangHandle language, const char* key) {
  // Filled with zeros, so the tab text is an empty string if GetText writes nothing.
  std::array<char, TextCapacity> text{};
  GetText(language, key, text);
  WinSendMsg(page.notebook, BKM_SETTABTEXT, MPFROMLONG(page.id), MPFROMP(text.data()));
}

void SetFont(const StandInPage& page, const char* font) {
  WinSetPresParam(page.window, PP_FONTNAMESIZE, 256, font);
}

}  // namespace

void InitClockPage() {}
// The length of the span is not used: the text is read up to its first null, so the name must
// contain one.
void SetClockIniName(std::span<const char> name) { Called(std::string("SetClockIniName ") + name.data()); }
MRESULT ClockPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return PageProc(clockPage, hwnd, msg, mp1, mp2);
}
HWND CreateClockPage(HWND notebook, ULONG& pageSlot) {
  Called("CreateClockPage");
  Create(clockPage, notebook, resources::ClockPage, ClockPageProc, BKA_FIRST, "Clock");
  pageSlot = clockPage.id;
  return clockPage.window;
}
void SetClockPageTexts(LangHandle language) {
  Called("SetClockPageTexts");
  SetTab(clockPage, language, "ClockPage.tab");
}
void SetClockPageFont(const char* font) { SetFont(clockPage, font); }
// A handle other than the created window is noted with a question mark, so a wrong argument shows
// in the log.
void SaveClockSettings(HWND page) { Called(page == clockPage.window ? "SaveClockSettings" : "SaveClockSettings ?"); }
void SetNotifyLevel(CountdownUnit) {}

void InitEditDlg() {}
void SetEditDlgIniName(std::span<const char> name) { Called(std::string("SetEditDlgIniName ") + name.data()); }
void OpenEditDlg(HWND, LangHandle, const char*) {}
MRESULT EditDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void InitZonePage() {}
MRESULT ZonePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return PageProc(zonePage, hwnd, msg, mp1, mp2);
}
HWND CreateZonePage(HWND notebook, ULONG& pageId) {
  Called("CreateZonePage");
  // BKA_LAST puts this page at the end of the notebook, while the Clock page goes in with
  // BKA_FIRST, so their order does not depend on which is created first.
  Create(zonePage, notebook, resources::ZonePage, ZonePageProc, BKA_LAST, "Time zone");
  pageId = zonePage.id;
  return zonePage.window;
}
void SetZonePageFont(const char* font) { SetFont(zonePage, font); }
void SetZonePageLanguage(LangHandle language) {
  Called("SetZonePageLanguage");
  SetTab(zonePage, language, "ZonePage.tab");
}
void RefreshZonePage() { Called("RefreshZonePage"); }
void UpdateCountdown() { Called("UpdateCountdown"); }
void CloseZonePage(HWND page) { Called(page == zonePage.window ? "CloseZonePage" : "CloseZonePage ?"); }
