// Stand-in for the Zone page while it is not built (see standin.h).
#include "resources/ids.h"
#include "tests/app/standin.h"
#include "zone/zonepage.h"

namespace {
// Keeps one page's notebook, window and page id in a shared record that CreateZonePage fills and
// the tab, font and close functions read, so creation has to come first.
standin::Page zonePage;
}  // namespace

void InitZonePage() {}
MRESULT ZonePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return standin::PageProc(zonePage, hwnd, msg, mp1, mp2);
}
HWND CreateZonePage(HWND notebook, ULONG& pageId) {
  standin::Called("CreateZonePage");
  standin::Create(zonePage, notebook, resources::ZonePage, ZonePageProc, BKA_LAST, "Time zone");
  pageId = zonePage.id;
  return zonePage.window;
}
void SetZonePageFont(const char* font) { standin::SetFont(zonePage, font); }
void SetZonePageLanguage(LangHandle language) {
  standin::Called("SetZonePageLanguage");
  standin::SetTab(zonePage, language, "ZonePage.tab");
}
void RefreshZonePage() { standin::Called("RefreshZonePage"); }
void UpdateCountdown() { standin::Called("UpdateCountdown"); }
// Only the note is made; the window is not destroyed. A question mark means the handle is not the
// created page.
void CloseZonePage(HWND page) {
  standin::Called(page == zonePage.window ? "CloseZonePage" : "CloseZonePage ?");
}
