// Stand-in for the Clock page while it is not built (see standin.h).
#include <span>
#include <string>

#include "clock/clockpage.h"
#include "resources/ids.h"
#include "tests/app/standin.h"

namespace {
// Keeps the notebook, window and page id of one page in a shared record. CreateClockPage fills it,
// and the tab, font and save functions read it, so the page has to be created before they are
// called.
standin::Page clockPage;
}  // namespace

void InitClockPage() {}
void SetClockIniName(std::span<const char> name) {
  standin::Called(std::string("SetClockIniName ") + name.data());
}
MRESULT ClockPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return standin::PageProc(clockPage, hwnd, msg, mp1, mp2);
}
HWND CreateClockPage(HWND notebook, ULONG& pageSlot) {
  standin::Called("CreateClockPage");
  standin::Create(clockPage, notebook, resources::ClockPage, ClockPageProc, BKA_FIRST, "Clock");
  pageSlot = clockPage.id;
  return clockPage.window;
}
void SetClockPageTexts(LangHandle language) {
  standin::Called("SetClockPageTexts");
  standin::SetTab(clockPage, language, "ClockPage.tab");
}
void SetClockPageFont(const char* font) { standin::SetFont(clockPage, font); }
// The added question mark in the note shows that the handle passed is not the window
// CreateClockPage returned.
void SaveClockSettings(HWND page) {
  standin::Called(page == clockPage.window ? "SaveClockSettings" : "SaveClockSettings ?");
}
void SetNotifyLevel(CountdownUnit) {}
