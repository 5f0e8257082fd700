// The main window BigFrame: every module's start-up in its fixed order, the notebook with
// its three pages, the page font and language texts given to all pages, the four user
// messages, and the settings saved at close.
#include "app/mainwindow.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "app/about.h"
#include "app/displaytexts.h"
#include "app/startup.h"
#include "clock/clockpage.h"
#include "clock/format.h"
#include "lang/choice.h"
#include "lang/language.h"
#include "pages/fontstore.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "platform/dos/dos.h"
#include "platform/inidata/inidata.h"
#include "resources/ids.h"
#include "setclock/editdlg.h"
#include "support/diag.h"
#include "support/exceptq.h"
#include "support/files.h"
#include "support/init.h"
#include "support/locks.h"
#include "support/numbers.h"
#include "zone/calendar.h"
#include "zone/rules.h"
#include "zone/zonepage.h"

namespace {

using pages::CopyText;
using pages::SameText;

// The font store shares the page services' step: its fonts are loaded after the settings
// file name is known and before the start-up language is opened.
void InitPageServicesWithFonts() {
  // Registered before the services start, so that LoadFonts can run within their step; it takes
  // the settings file name from PageServicesIniName.
  SetFontLoader(LoadFonts);
  InitPageServices();
}

struct StartupStep {
  const char* module;
  void (*init)();
};

// Every module's initialisation step, in the order in which they complete. Each step runs
// once behind its own flag, so a step that already ran as another's dependency does
// nothing here. The number helpers' one step covers both their bit operations and their
// number conversions. Velmora has no text-conversion module: nothing would use it, and
// the two locks it would create would never be taken.
constexpr std::array<StartupStep, 17> StartupOrder{{
    {"window-system connection", InitPM},
    {"number helpers", InitNumbers},
    {"text-mode diagnostics", InitDiag},
    {"program name and version", InitProgramName},
    {"exception-report hook", InitExceptionReporter},
    {"locks", InitLocks},
    {"file operations", InitFiles},
    {"language files", InitLanguages},
    {"settings library", INIData_BEGIN},
    {"shared page services", InitPageServicesWithFonts},
    {"clock-setting dialog", InitEditDlg},
    {"About page", InitAboutPage},
    {"date and time formatting", InitFormatting},
    {"calendar arithmetic", InitCalendar},
    {"time-zone rules", InitZoneRules},
    {"Clock page", InitClockPage},
    {"Zone page", InitZonePage},
}};

// Slots index pageSlots, and the slot number itself is what the settings file keeps as the
// starting page. Renumbering them would make stored settings open a different page.
constexpr UCHAR FirstSlot = 1;
constexpr UCHAR ClockSlot = 1;
constexpr UCHAR ZoneSlot = 2;
constexpr UCHAR AboutSlot = 6;
constexpr UCHAR LastSlot = 6;

constexpr ULONG ClassicVersion = 30;
constexpr ULONG TabbedVersion = 40;
// The low 16 bits of a window's style belong to its class, here the notebook; the high bits are
// the general window styles and must survive a style change.
constexpr ULONG OwnStyleBits = 0xFFFF;
constexpr ULONG TabbedStyle = BKS_TABBEDDIALOG | BKS_MAJORTABTOP | BKS_BACKPAGESTR;
constexpr ULONG ClassicStyle = BKS_TABTEXTCENTER | BKS_STATUSTEXTCENTER | BKS_SPIRALBIND |
                               BKS_ROUNDEDTABS | BKS_MAJORTABBOTTOM | BKS_BACKPAGESBR;
constexpr ULONG PageBackground = 0xFFFFAA;
constexpr ULONG MajorTabBackground = 0x80DBAA;

constexpr char DefaultTabFont[] = "8.Helv";
// Differs from any real language code as long as none is "?", so the first ApplyLanguage finds a
// change and fills in the page texts.
constexpr char NotYetApplied[] = "?";
constexpr std::size_t TitleCapacity = 256;

using FontText = std::array<char, FontCapacity>;

// InitMainWindow resets this record, InitDialog and SetupNotebook fill it while the frame is
// loading, and the message handlers then work from it.
struct MainWindowState {
  bool busy = false;
  std::array<char, SettingsNameCapacity> iniName{};
  HWND frame = 0;
  HWND notebook = 0;
  UCHAR startSlot = FirstSlot;
  std::array<ULONG, LastSlot + 1> pageSlots{};  // 1..6; 0 is never used
  HWND clockPage = 0;
  HWND zonePage = 0;
  FontText tabFont{};
  // Starts empty, while LoadFonts never leaves a stored font empty, so the first ApplyPageFont
  // always sees a difference.
  FontText appliedFont{};
  std::array<char, LanguageCodeCapacity> appliedLanguage{};
};

MainWindowState mainWindow;
bool mainWindowReady = false;

void SetTitle(LangHandle language) {
  std::array<char, TitleCapacity> title{};
  GetText(language, "Main.Title", title);
  WinSetWindowText(mainWindow.frame, title.data());
}

// A slot with no page behind it (3 to 5, or a stored value out of range) shows the Clock
// page rather than an empty notebook.
UCHAR UsableSlot(UCHAR slot) {
  // The range tests must come first: pageSlots has seven elements, so a stored 200 would index
  // past its end. A stored 4 passes them and is caught by its zero page id.
  if (slot < FirstSlot || slot > LastSlot || mainWindow.pageSlots[slot] == 0) return ClockSlot;
  return slot;
}

void ReadNotebookSettings() {
  HINI ini = INIData_OpenINIFile(mainWindow.iniName.data());
  UCHAR slot = FirstSlot;
  // Set again on failure, so that nothing a failed read may have left in the variable is used.
  if (!INIData_INIGet(ini, "StartingPage", "MainNotebook", &slot, sizeof slot)) slot = FirstSlot;
  mainWindow.startSlot = slot;
  if (!INIData_INIGetString(ini, "Font", "MainDlgTabs", mainWindow.tabFont.data(), FontCapacity))
    CopyText(DefaultTabFont, mainWindow.tabFont);
  INIData_CloseINIFile(ini);
}

void SetMajorTabSize(HWND notebook) {
  SWP position;
  WinQueryWindowPos(notebook, &position);
  const LONG width = std::max<LONG>(position.cx, 0);
  // Tabs scale with the notebook, in whole-number division: a width of 650 gives tabs 1300 / 13 =
  // 100 wide and 500 / 12 = 41 high. A negative width has already been raised to 0.
  const auto tabWidth = static_cast<USHORT>((2 * width) / 13);
  const auto tabHeight = static_cast<USHORT>((5 * tabWidth) / 12);
  WinSendMsg(notebook, BKM_SETDIMENSIONS, MPFROM2SHORT(tabWidth, tabHeight),
             MPFROMLONG(BKA_MAJORTAB));
}

void InitDialog(HWND frame) {
  // Stored before anything else because SetTitle reads the frame from the shared record, not from
  // a parameter.
  mainWindow.frame = frame;
  INIData_SetInitialWindowPosition(frame, mainWindow.iniName.data(), "MainDlg");
  LangHandle language = nullptr;
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(language, code);
  SetTitle(language);
  mainWindow.notebook = WinWindowFromID(frame, resources::notebook);
  SetupNotebook(mainWindow.notebook);
  // Subclassed only after the setup, so the tab font set there does not reach NotebookProc and is
  // not recorded as a user's change.
  PFNWP previous = WinSubclassWindow(mainWindow.notebook, NotebookProc);
  // NotebookProc fetches the replaced procedure from this window word for each message, so nothing
  // else may store a value there.
  WinSetWindowPtr(mainWindow.notebook, QWL_USER, reinterpret_cast<void*>(previous));
}

UCHAR TopSlot() {
  const ULONG top =
      LONGFROMMR(WinSendMsg(mainWindow.notebook, BKM_QUERYPAGEID, nullptr, MPFROMLONG(BKA_TOP)));
  // Searches downwards: with the Zone page on top it passes 6, 5, 4 and 3 and stops at 2. Slot 1
  // is the answer when nothing else matches. A top id of 0 matches the empty slot 5, which
  // UsableSlot turns into the Clock page at the next start.
  UCHAR slot = LastSlot;
  while (slot > FirstSlot && mainWindow.pageSlots[slot] != top) --slot;
  return slot;
}

void CloseMainWindow(HWND frame) {
  // The top page and the window position are read here while the windows still exist;
  // RunMainWindow destroys them once its message loop has ended.
  const UCHAR slot = TopSlot();
  HINI ini = INIData_OpenINIFile(mainWindow.iniName.data());
  INIData_INIPut(ini, "StartingPage", "MainNotebook", &slot, sizeof slot);
  INIData_CloseINIFile(ini);
  INIData_StoreWindowPosition(frame, mainWindow.iniName.data(), "MainDlg");
  SaveClockSettings(mainWindow.clockPage);
  CloseZonePage(mainWindow.zonePage);
  // Posted, not sent, so the quit message waits in the queue until this handler has finished
  // saving.
  WinPostMsg(frame, WM_QUIT, nullptr, nullptr);
}

// Pages call back into the main window from inside these calls; the busy flag makes
// such a message fall through instead of nesting.
template <typename Handling>
MRESULT UnlessBusy(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Handling&& handling) {
  // The frame's four user messages and the notebook's font message share this one flag, so any of
  // them blocks the others while it runs. A blocked message is not kept for later.
  if (mainWindow.busy) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  mainWindow.busy = true;
  handling();
  mainWindow.busy = false;
  return nullptr;
}

void RecordTabFont(HWND notebook) {
  FontText font{};
  pages::QueryOwnFont(notebook, font);
  // An unchanged font ends here, without a write to the settings file. Setting the font below can
  // raise this same message again, which the busy flag holds off.
  if (SameText(font, mainWindow.tabFont)) return;
  mainWindow.tabFont = font;
  HINI ini = INIData_OpenINIFile(mainWindow.iniName.data());
  INIData_INIPutString(ini, "Font", "MainDlgTabs", mainWindow.tabFont.data(), FontCapacity);
  INIData_CloseINIFile(ini);
  WinSetPresParam(notebook, PP_FONTNAMESIZE, FontCapacity, mainWindow.tabFont.data());
}

}  // namespace

void InitMainWindow() {
  velmora::RunOnce(mainWindowReady, [] {
    for (const StartupStep& step : StartupOrder) step.init();
    // The reset clears the settings file name too, so the name is copied in afterwards and only
    // then passed on to the clock and the clock-setting dialog.
    mainWindow = MainWindowState{};
    CopyText(SettingsFileName, mainWindow.iniName);
    SetClockIniName(mainWindow.iniName);
    SetEditDlgIniName(mainWindow.iniName);
    CopyText(NotYetApplied, mainWindow.appliedLanguage);
  });
}

void RunMainWindow() {
  mainWindow.busy = false;
  // Loading the dialog sends WM_INITDLG before it returns, so the notebook and its pages are
  // already built when the switch-list entry is made.
  const HWND frame = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, BigFrameProc, NULLHANDLE,
                                resources::BigFrame, nullptr);
  SWCNTRL entry;
  entry.hwnd = frame;
  TID thread = 0;
  WinQueryWindowProcess(frame, &entry.idProcess, &thread);
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  CopyText("Velmora", entry.szSwtitle);
  WinCreateSwitchEntry(PMAnchor(), &entry);
  // Runs the message loop until the WM_QUIT posted by CloseMainWindow; the frame stays valid until
  // then and is destroyed only afterwards.
  WinProcessDlg(frame);
  WinDestroyWindow(frame);
}

MRESULT BigFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd);
      return nullptr;
    case WM_CLOSE:
      CloseMainWindow(hwnd);
      return nullptr;
    case UM_FONTCHANGED:
      // A page that records a new font sends this message, and ApplyPageFont then spreads the
      // stored font to all three pages.
      return UnlessBusy(hwnd, msg, mp1, mp2, ApplyPageFont);
    case UM_LANGUAGECHANGED:
      return UnlessBusy(hwnd, msg, mp1, mp2, ApplyLanguage);
    case UM_DATECHANGED:
      return UnlessBusy(hwnd, msg, mp1, mp2, RefreshZonePage);
    case UM_TIMECHANGED:
      return UnlessBusy(hwnd, msg, mp1, mp2, UpdateCountdown);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

void SetupNotebook(HWND notebook) {
  ULONG version = ClassicVersion;
  // Asking from one index to the same index fetches a single value. If the query fails, the
  // classic version is put back and the notebook gets the classic style.
  if (DosQuerySysInfo(QSV_VERSION_MINOR, QSV_VERSION_MINOR, &version, sizeof version) != NO_ERROR)
    version = ClassicVersion;
  SetNotebookStyle(notebook, version >= TabbedVersion);

  // Has to precede the next call, which hands the tab font read here to the notebook.
  ReadNotebookSettings();
  WinSetPresParam(notebook, PP_FONTNAMESIZE, FontCapacity, mainWindow.tabFont.data());
  SetMajorTabSize(notebook);
  WinSendMsg(notebook, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(PageBackground),
             MPFROMLONG(BKA_BACKGROUNDPAGECOLOR));
  WinSendMsg(notebook, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(MajorTabBackground),
             MPFROMLONG(BKA_BACKGROUNDMAJORCOLOR));

  // Each call fills its entry in pageSlots. All three pages must exist before the font and
  // language are applied, because those calls address the page windows.
  mainWindow.clockPage = CreateClockPage(notebook, mainWindow.pageSlots[ClockSlot]);
  mainWindow.zonePage = CreateZonePage(notebook, mainWindow.pageSlots[ZoneSlot]);
  CreateAboutPage(notebook, mainWindow.pageSlots[AboutSlot]);

  ApplyPageFont();
  ApplyLanguage();
  // Checked only now because UsableSlot needs the page ids; before the pages were created, every
  // slot would look empty and fall back to the Clock page.
  const UCHAR slot = UsableSlot(mainWindow.startSlot);
  WinSendMsg(notebook, BKM_TURNTOPAGE, MPFROMLONG(mainWindow.pageSlots[slot]), nullptr);
  WinShowWindow(notebook, true);
}

void SetNotebookStyle(HWND notebook, bool tabbed) {
  // Clears all of the class's own bits first, so no tabbed style bit is left beside the classic
  // ones, or the other way round.
  ULONG style = WinQueryWindowULong(notebook, QWL_STYLE) & ~OwnStyleBits;
  style |= tabbed ? TabbedStyle : ClassicStyle;
  WinSetWindowULong(notebook, QWL_STYLE, style);
}

MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto previous = reinterpret_cast<PFNWP>(WinQueryWindowPtr(hwnd, QWL_USER));
  const HWND owner = WinQueryWindow(hwnd, QW_OWNER);
  switch (msg) {
    case WM_BUTTON2DOWN:
    case DM_DRAGLEAVE:
    case DM_DRAGOVER:
    case DM_DROP:
      // Right clicks and drag messages over the notebook go to its owner, so they are handled
      // there and not by the notebook's own procedure.
      return WinSendMsg(owner, msg, mp1, mp2);
    case WM_PRESPARAMCHANGED:
      return UnlessBusy(hwnd, msg, mp1, mp2, [hwnd] { RecordTabFont(hwnd); });
    default:
      return previous ? previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

void ApplyLanguage() {
  // Asked afresh each time: a switch frees the language it replaces.
  LangHandle language = nullptr;
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(language, code);
  // Placed before the comparison, so the title is refreshed on every call, while the page and
  // display texts change only with the language code.
  SetTitle(language);
  if (SameText(code, mainWindow.appliedLanguage)) return;
  SetClockPageTexts(language);
  SetZonePageLanguage(language);
  SetAboutPageTexts(language);
  GiveDisplayTexts(language);
  CopyText(code.data(), mainWindow.appliedLanguage);
}

void ApplyPageFont() {
  FontText font{};
  StoredFont(PageFontKind, font);
  if (SameText(font, mainWindow.appliedFont)) return;
  // Remembered before the pages are given the font: if a page answers with another font message
  // during this, the comparison above finds nothing new and the exchange ends.
  mainWindow.appliedFont = font;
  SetClockPageFont(mainWindow.appliedFont.data());
  SetZonePageFont(mainWindow.appliedFont.data());
  SetAboutPageFont(mainWindow.appliedFont.data());
}
