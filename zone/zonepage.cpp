// The Zone page: the TZ entry field, the six lines saying what its text means now, and the
// CONFIG.SYS update when the program closes.
#include "zone/zonepage.h"

#include <array>
#include <string_view>

#include "clock/clockpage.h"
#include "lang/choice.h"
#include "pages/fontstore.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "pages/windowfont.h"
#include "platform/dos/dos.h"
#include "resources/ids.h"
#include "support/files.h"
#include "support/init.h"
#include "zone/configsys.h"
#include "zone/rules.h"
#include "zone/tzconvert.h"
#include "zone/zonelines.h"

namespace {

// 128 characters of the TZ text and a NUL: the most that reaches "SET TZ=" in CONFIG.SYS.
constexpr std::size_t ZoneTextCapacity = 129;
using ZoneText = std::array<char, ZoneTextCapacity>;

constexpr char DefaultTabText[] = "Time zone";

struct ZonePageState {
  ZonePageState() { view.setNotifyLevel = SetNotifyLevel; }

  HWND notebook = 0;
  HWND page = 0;
  ULONG pageId = 0;
  bool fontBusy = false;
  ZoneText pageText{};
  ZoneText startText{};
  ZoneView view;
};

ZonePageState zone;
bool zonePageReady = false;

struct LineControl {
  ULONG id;
  ZoneLine ZoneView::*line;
};

constexpr LineControl ErrorLine{resources::TZerror, &ZoneView::tzError};
constexpr LineControl CountdownLine{resources::nextchange, &ZoneView::nextChange};
// The lines a refresh rewrites, the countdown last.
constexpr LineControl RefreshedLines[] = {
    {resources::YTZ, &ZoneView::yourZone},
    {resources::YouAreOn, &ZoneView::youAreOn},
    {resources::SummerStarts, &ZoneView::summerStarts},
    {resources::SummerEnds, &ZoneView::summerEnds},
    CountdownLine,
};

// A language switch frees the previous table at once, and a date or time notification
// queued before UM_LANGUAGECHANGED reaches this page first: so no handle is kept, each
// look-up takes the table that is current at that moment.
LangHandle Language() {
  LangHandle handle = nullptr;
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(handle, code);
  return handle;
}

void Show(const LineControl& control) {
  WinSetDlgItemText(zone.page, control.id, (zone.view.*control.line).data());
}

void ShowIfChanged(const LineControl& control) {
  ZoneLine shown{};
  WinQueryDlgItemText(zone.page, control.id, static_cast<LONG>(shown.size()), shown.data());
  if (!pages::SameText(shown, zone.view.*control.line)) Show(control);
}

void ShowErrorLine() {
  WriteErrorLine(zone.view, Language());
  Show(ErrorLine);
}

void ReadPageText() {
  WinQueryDlgItemText(zone.page, resources::TZ, static_cast<LONG>(zone.pageText.size()),
                      zone.pageText.data());
}

void ParsePageText() { ParseZoneText(zone.view, zone.pageText); }

// On the host, a TZ that the rules refuse is mostly unset, a zone of the tz database or a
// POSIX rule: the page then starts from that zone's text in its own syntax, which stands in
// for the environment's value in every respect.
void ConvertStartingText(std::string_view environment) {
  if (ParseZoneText(zone.view, zone.startText)) return;
  DATETIME now{};
  DosGetDateTime(&now);
  if (const auto converted = ConvertedStartingText(environment, now.year))
    pages::CopyText(*converted, zone.startText);
}

// The page starts afresh each time its dialog is made, as it did when the program started.
void StartPage(HWND hwnd) {
  zone.page = hwnd;
  zone.fontBusy = false;
  zone.view = ZoneView{};
  zone.view.setNotifyLevel = SetNotifyLevel;

  // The value is cut exactly as the entry field is read later, so a long TZ that the user
  // leaves alone compares equal at close and never reaches CONFIG.SYS cut short.
  const char* value = nullptr;
  std::string_view environment;
  if (DosScanEnv("TZ", &value) == NO_ERROR && value != nullptr) environment = value;
  pages::CopyText(environment, zone.startText);
  ConvertStartingText(environment);
  zone.pageText = zone.startText;
  WinSetDlgItemText(hwnd, resources::TZ, zone.pageText.data());
  ParsePageText();
}

}  // namespace

void InitZonePage() {
  velmora::RunOnce(zonePageReady, [] {
    InitFiles();
    InitLanguages();
    InitZoneRules();
    zone = ZonePageState{};
  });
}

HWND CreateZonePage(HWND notebook, ULONG& pageId) {
  zone.notebook = notebook;
  zone.page =
      WinLoadDlg(notebook, notebook, ZonePageProc, NULLHANDLE, resources::ZonePage, nullptr);
  zone.pageId = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                      MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_LAST)));
  pageId = zone.pageId;
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(zone.pageId), MPFROMP(DefaultTabText));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(zone.pageId), MPFROMHWND(zone.page));
  WinSetWindowPos(zone.page, 0, 0, 0, 0, 0, SWP_MOVE);
  return zone.page;
}

MRESULT ZonePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      StartPage(hwnd);
      return MRFROMLONG(false);
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) != resources::TZ || SHORT2FROMMP(mp1) != EN_CHANGE) break;
      ReadPageText();
      ParsePageText();
      ShowErrorLine();
      RefreshZonePage();
      return nullptr;
    case WM_PRESPARAMCHANGED:
      if (zone.fontBusy) break;
      zone.fontBusy = true;
      RecordWindowFont(hwnd, PageFontKind);
      zone.fontBusy = false;
      return nullptr;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void SetZonePageFont(const char* font) { GiveWindowFont(zone.page, font); }

// The handle is not kept (see Language): the texts come from the current language, which is
// the one the main window passes.
void SetZonePageLanguage(LangHandle) {
  std::array<char, TextCapacity> tab{};
  GetText(Language(), "ZonePage.tab", tab);
  WinSendMsg(zone.notebook, BKM_SETTABTEXT, MPFROMLONG(zone.pageId), MPFROMP(tab.data()));
  ShowErrorLine();
  RefreshZonePage();
}

void RefreshZonePage() {
  RefreshZoneLines(zone.view, Language());
  for (const LineControl& control : RefreshedLines) Show(control);
}

void UpdateCountdown() {
  if (!zone.view.summer || zone.view.summer->noSummerTime) return;
  UpdateCountdownLine(zone.view, Language());
  // Once the change has been reached every line was computed again.
  for (const LineControl& control : RefreshedLines) {
    if (control.id == CountdownLine.id)
      Show(control);
    else
      ShowIfChanged(control);
  }
}

void CloseZonePage(HWND page) {
  if (!zone.view.valid) return;
  if (pages::SameText(zone.pageText, zone.startText)) return;
  const ConfigSysResult result = UpdateConfigSys(zone.pageText, [page](const char* line) {
    WinSetDlgItemText(page, resources::TZerror, line);
  });
  if (result.status != ConfigSysResult::Done)
    WinSetDlgItemText(page, resources::TZerror, result.reason.c_str());
}
