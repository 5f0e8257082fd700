// The whole program on the headless driver: its start-up and close, the notebook it builds,
// the page it turns to, the fonts and language texts it hands to every page.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "lang/choice.h"
#include "pages/frame.h"
#include "platform/dos/dos.h"
#include "platform/drivers/headless/headless.h"
#include "resources/ids.h"
#include "tests/app/harness.h"
#include "tests/common/platform_hooks.h"

namespace {

using apptest::Expected;
using headless::script::Close;
using headless::script::DropFont;
using headless::script::SelectPage;

constexpr ULONG Both(USHORT low, USHORT high) { return low | (static_cast<ULONG>(high) << 16); }
constexpr ULONG PageStyle = BKA_MAJOR | BKA_AUTOPAGESIZE;

std::string PageFonts() {
  return headless::HeadlessDriver::OwnFont(apptest::Window(resources::ClockPage)) + "|" +
         headless::HeadlessDriver::OwnFont(apptest::Window(resources::ZonePage)) + "|" +
         headless::HeadlessDriver::OwnFont(apptest::Window(resources::AboutPage));
}

TEST(Program, StartsInTheFixedOrderAndClosesThroughTheExitRoutine) {
  apptest::Session session;
  session.Then(apptest::Note("started", [] { return apptest::TopPageName(); }));
  session.Then(apptest::Note("hard-error pop-ups", [] {
    return platform::testing::HardErrorFlags() == FERR_DISABLEHARDERR ? "off" : "on";
  }));
  session.Then(apptest::WatchShutdown());
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.Note("started"), "ClockPage");
  EXPECT_EQ(run.Note("hard-error pop-ups"), "off") << "the file layer's start-up ran";

  const Expected start[] = {
      {Expected::Sent, "BigFrame", WM_INITDLG},
      {Expected::Sent, "notebook", BKM_SETDIMENSIONS, Both(76, 31), BKA_MAJORTAB},
      {Expected::Sent, "notebook", BKM_SETNOTEBOOKCOLORS, 0xFFFFAA, BKA_BACKGROUNDPAGECOLOR},
      {Expected::Sent, "notebook", BKM_SETNOTEBOOKCOLORS, 0x80DBAA, BKA_BACKGROUNDMAJORCOLOR},
      {Expected::Sent, "ClockPage", WM_INITDLG},
      {Expected::Sent, "notebook", BKM_INSERTPAGE, 0, Both(PageStyle, BKA_FIRST)},
      {Expected::Sent, "ZonePage", WM_INITDLG},
      {Expected::Sent, "notebook", BKM_INSERTPAGE, 0, Both(PageStyle, BKA_LAST)},
      {Expected::Sent, "AboutPage", WM_INITDLG},
      {Expected::Sent, "notebook", BKM_INSERTPAGE, 0, Both(PageStyle, BKA_LAST)},
      {Expected::Sent, "notebook", BKM_TURNTOPAGE},
  };
  const auto opening = apptest::Only(
      run.Before("started"),
      {WM_INITDLG, BKM_SETDIMENSIONS, BKM_SETNOTEBOOKCOLORS, BKM_INSERTPAGE, BKM_TURNTOPAGE},
      {"BigFrame", "notebook", "ClockPage", "ZonePage", "AboutPage"});
  apptest::ExpectSequence(opening, start, "start-up");

  // Close: the main window saves and quits, the dialog ends and is destroyed, the main
  // operation returns, and only then does the exit routine end the window system.
  const Expected close[] = {
      {Expected::Posted, "BigFrame", WM_CLOSE},
      {Expected::Sent, "notebook", BKM_QUERYPAGEID, 0, BKA_TOP},
      {Expected::Sent, "BigFrame", WM_DESTROY},
      {Expected::Sent, "notebook", WM_DESTROY},
      {Expected::Sent, "note", 0, 0, 0, "VelmoraMain returned=0"},
      {Expected::Sent, "sentinel", WM_DESTROY},
      {Expected::Sent, "note", 0, 0, 0, "queue at shutdown=released"},
  };
  const auto closing =
      apptest::Only(run.After("started"), {WM_CLOSE, BKM_QUERYPAGEID, WM_DESTROY, 0},
                    {"BigFrame", "notebook", "sentinel", "note"});
  std::vector<apptest::Event> closeTrace;
  for (const auto& event : closing) {
    if (event.window != "note" || event.text.rfind("VelmoraMain returned=", 0) == 0 ||
        event.text.rfind("queue at shutdown=", 0) == 0)
      closeTrace.push_back(event);
  }
  apptest::ExpectSequence(closeTrace, close, "close");
}

// Without the window system nothing can show a box: a beep and the end. Without the exit
// routine the connection could not be released: the one box, then the end. Either way no
// module starts and no window is made.
TEST(Program, AStartUpFailureBeepsOrShowsItsBoxAndEndsTheProgram) {
  struct Row {
    const char* name;
    platform::FailingCall failing;
    std::vector<std::string> boxes;
    std::vector<std::string> alarms;
    std::vector<std::string> beeps;
  };
  const Row rows[] = {
      {"no window system", platform::FailingCall::WinInitialize, {}, {}, {"1 x 60 Hz 100 ms"}},
      {"no message queue", platform::FailingCall::WinCreateMsgQueue, {}, {}, {"1 x 60 Hz 100 ms"}},
      {"no exit routine",
       platform::FailingCall::DosExitListAdd,
       {"Cannot load exit list|<no title>|style 64"},
       {"2"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    apptest::Session session;
    session.Fail(row.failing);
    session.Then(apptest::Note("main window", [] { return "running"; }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_TRUE(run.reported);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.Notes("message box"), row.boxes);
    EXPECT_EQ(run.Notes("alarm"), row.alarms);
    EXPECT_EQ(run.Notes("beep"), row.beeps);
    EXPECT_EQ(run.Notes("main window"), std::vector<std::string>{});
    EXPECT_EQ(run.Notes("VelmoraMain returned"), std::vector<std::string>{});
    EXPECT_TRUE(run.Trace({WM_INITDLG}).empty()) << "no window was loaded";
    EXPECT_FALSE(std::filesystem::exists(run.directory + "/Velmora.INI"))
        << "no module started";
  }
}

TEST(Program, ListsItselfAndComesBackWhereItWasClosed) {
  apptest::Session session;
  session.Then([](headless::HeadlessDriver& screen) {
    const auto entries = pm::QuerySwitchEntries();
    for (const auto& entry : entries) {
      apptest::Note(
          "switch entry",
          entry.title + (entry.visible ? " visible" : "") + (entry.jumpable ? " jumpable" : "") +
              (entry.window == apptest::Window(resources::BigFrame) ? " main window" : ""));
    }
    const auto rect = pm::QueryWindowInfo(apptest::Window(resources::BigFrame))->rect;
    screen.Place(apptest::Window(resources::BigFrame), {123, 234, rect.cx, rect.cy}, SWP_MOVE);
  });
  session.Then(Close(resources::BigFrame));
  const apptest::Result first = session.Run();
  EXPECT_EQ(first.Notes("switch entry"),
            std::vector<std::string>{"Velmora visible jumpable main window"});

  session.ClearScript();
  session.Then(apptest::Note("position", [] {
    const auto rect = pm::QueryWindowInfo(apptest::Window(resources::BigFrame))->rect;
    return std::to_string(rect.x) + "," + std::to_string(rect.y);
  }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result second = session.Run();
  EXPECT_EQ(second.Note("position"), "123,234");
}

TEST(Program, AStoredPositionThatDoesNotFitTheScreenIsMovedAndShrunkOntoIt) {
  struct Row {
    const char* name;
    pm::Size screen;
    const char* stored;
    const char* opened;  // the main window's rectangle, and what the close stores
    std::source_location at = std::source_location::current();
  };
  const Row rows[] = {
      {"a place that fits is kept", {1920, 1080}, "100 40 560 260 0", "100 40 560 260 0"},
      {"off the screen, moved into its corner", {1920, 1080}, "5000 -4000 516 238 0", "1404 0 516 238 0"},
      {"larger than the screen, the whole screen", {800, 600}, "-300 200 3000 2000 0", "0 0 800 600 0"},
      {"stored on a larger screen, moved onto this one", {1024, 768}, "1500 900 516 238 0", "508 530 516 238 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << row.at.line() << ")");
    apptest::Session session;
    session.Desktop(row.screen);
    session.StoreText("WindowPosition", "MainDlg", row.stored);
    session.Then(apptest::Note("rect", [] {
      const pm::Rect r = pm::QueryWindowInfo(apptest::Window(resources::BigFrame))->rect;
      return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.cx) + " " +
             std::to_string(r.cy) + " 0";
    }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.Note("rect"), row.opened);
    EXPECT_EQ(run.SettingText("WindowPosition", "MainDlg"), row.opened);
  }
}

struct FontRow {
  const char* name;
  ULONG target;
  const char* font;
  std::vector<Expected> trace;
  const char* pageFonts;
  const char* pageFontStored;
  std::optional<std::string> tabFontStored;  // the tab font is written only when it changes
};

TEST(Program, AFontReachesEveryPageOrOnlyTheTabs) {
  const FontRow rows[] = {
      {"dropped on the Zone page",
       resources::ZonePage,
       "11.Courier",
       {{Expected::Sent, "ZonePage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "BigFrame", UM_FONTCHANGED, 0, 0},
        {Expected::Sent, "ClockPage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "ZonePage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "AboutPage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE}},
       "11.Courier|11.Courier|11.Courier",
       "11.Courier",
       std::nullopt},
      {"dropped on the About page",
       resources::AboutPage,
       "12.Times",
       {{Expected::Sent, "AboutPage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "BigFrame", UM_FONTCHANGED, 0, 0},
        {Expected::Sent, "ClockPage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "ZonePage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "AboutPage", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE}},
       "12.Times|12.Times|12.Times",
       "12.Times",
       std::nullopt},
      // The notebook hears its own change once more while it stores it, and lets it pass.
      {"dropped on the tabs",
       resources::notebook,
       "10.Tabs",
       {{Expected::Sent, "notebook", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE},
        {Expected::Sent, "notebook", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE}},
       "8.Helv|8.Helv|8.Helv",
       "8.Helv",
       "10.Tabs"},
      {"the tabs' own font dropped on them again",
       resources::notebook,
       "8.Helv",
       {{Expected::Sent, "notebook", WM_PRESPARAMCHANGED, PP_FONTNAMESIZE}},
       "8.Helv|8.Helv|8.Helv",
       "8.Helv",
       std::nullopt},
  };
  for (const FontRow& row : rows) {
    SCOPED_TRACE(row.name);
    apptest::Session session;
    session.Then(apptest::Note("drop", [] { return ""; }));
    session.Then(DropFont(row.target, row.font));
    session.Then(apptest::Note("fonts", PageFonts));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.status, 0);
    const auto trace =
        apptest::Only(run.After("drop"), {WM_PRESPARAMCHANGED, UM_FONTCHANGED},
                      {"BigFrame", "notebook", "ClockPage", "ZonePage", "AboutPage"});
    const auto beforeFonts = std::vector<apptest::Event>(
        trace.begin(), trace.begin() + std::min(trace.size(), row.trace.size() + 1));
    apptest::ExpectSequence(beforeFonts, row.trace, row.name);
    EXPECT_EQ(run.Note("fonts"), row.pageFonts);
    EXPECT_EQ(run.SettingText("Font", "MainDlg"), row.pageFontStored);
    EXPECT_EQ(run.SettingText("Font", "MainDlgTabs"), row.tabFontStored);
  }
}

// The own fonts of controls on each page: a label, a field and a button of the Clock page,
// its date line, the Zone page's field, an About line.
std::string ControlFonts() {
  std::string fonts;
  for (ULONG id : {resources::langlabel, resources::dateformat, resources::setclock, resources::date,
                   resources::TZ, resources::About1})
    fonts += (fonts.empty() ? "" : "|") + headless::HeadlessDriver::OwnFont(apptest::Window(id));
  return fonts;
}

// A chosen page font replaces the templates' fonts of every control on the pages, with the
// date line keeping its size; from the start when it is stored, at once when it is dropped;
// the default font gives the templates' fonts back.
TEST(Program, APageFontReachesEveryControlOfThePages) {
  struct Step {
    const char* name;
    ULONG target;  // 0: nothing dropped, the font stored before the start
    const char* font;
    const char* fonts;  // ControlFonts afterwards
  };
  const Step steps[] = {
      {"stored", 0, "12.Times.Italic",
       "12.Times.Italic|12.Times.Italic|12.Times.Italic|14.Times.Italic|12.Times.Italic|12.Times.Italic"},
      {"dropped on a control: that control's alone", resources::TZ, "20.Lone",
       "12.Times.Italic|12.Times.Italic|12.Times.Italic|14.Times.Italic|20.Lone|12.Times.Italic"},
      {"dropped on a page", resources::ZonePage, "10.Courier.Bold",
       "10.Courier.Bold|10.Courier.Bold|10.Courier.Bold|14.Courier.Bold|10.Courier.Bold|10.Courier.Bold"},
      {"the default", resources::AboutPage, "8.Helv",
       "9.WarpSans|9.WarpSans|9.WarpSans|14.Helvetica|9.WarpSans|9.WarpSans"},
  };
  apptest::Session session;
  for (const Step& step : steps) {
    if (step.target == 0)
      session.StoreText("Font", "MainDlg", step.font);
    else
      session.Then(DropFont(step.target, step.font));
    session.Then(apptest::Note(step.name, ControlFonts));
  }
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  for (const Step& step : steps) EXPECT_EQ(run.Note(step.name), step.fonts) << step.name;
  EXPECT_EQ(run.SettingText("Font", "MainDlg"), "8.Helv");
}

// The display's own texts (the font palette, its menu entry) follow the language like the
// pages' texts; the display only shows what it is given.
TEST(Program, TheDisplaysOwnTextsComeFromTheLanguage) {
  auto texts = [] {
    const pm::DisplayTexts& t = pm::QueryDisplayTexts();
    return t.fontsTitle + "|" + t.fontPalette + "|" + t.bold + "|" + t.italic + "|" + t.dragHint;
  };
  apptest::Session session;
  session.StoreText("$SYS", "language", "fr");
  session.Then(apptest::Note("start", texts));
  session.Then(headless::script::Replace(resources::language, "nl"));
  session.Then(apptest::Note("switched", texts));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.Note("start"),
            "Polices|Palette des polices...|Gras|Italique|Faites glisser une police sur une "
            "fenêtre de Velmora");
  EXPECT_EQ(run.Note("switched"),
            "Lettertypen|Lettertypepalet...|Vet|Cursief|Sleep een lettertype naar een venster van "
            "Velmora");
}

// A page records a dropped font and, through the main window, is given it back; a second
// font that reaches the page while it is still recording the first goes to the default
// processing and is not recorded: the main window hears of one new font, the dropped one.
TEST(Program, AFontThatReachesAPageWhileItRecordsAnotherIsNotRecorded) {
  struct Row {
    const char* name;
    ULONG page;
    const char* pageName;
  };
  const Row rows[] = {
      {"Clock page", resources::ClockPage, "ClockPage"},
      {"Zone page", resources::ZonePage, "ZonePage"},
      {"About page", resources::AboutPage, "AboutPage"},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    session.Then(apptest::Do([row] {
      apptest::OnNextMessage(row.pageName, WM_PRESPARAMCHANGED, [row] {
        // The drop itself: from inside its handling, a second font arrives.
        apptest::OnNextMessage(row.pageName, WM_PRESPARAMCHANGED, [row] {
          WinSetPresParam(apptest::Window(row.page), PP_FONTNAMESIZE, 9, "13.Other");
        });
      });
    }));
    session.Then(apptest::Note("drop", [] { return ""; }));
    session.Then(DropFont(row.page, "12.Times"));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(apptest::Only(run.After("drop"), {UM_FONTCHANGED}).size(), 1u) << row.name;
    EXPECT_EQ(run.SettingText("Font", "MainDlg"), "12.Times") << row.name;
  }
}

// The page window the program last asked the notebook to turn to, or 0.
HWND TurnedTo() {
  ULONG turnedTo = 0;
  for (const apptest::Event& event : apptest::EventsSoFar()) {
    if (event.msg == BKM_TURNTOPAGE) turnedTo = event.mp1;
  }
  const auto book = pm::QueryNotebook(apptest::Window(resources::notebook));
  for (const pm::NotebookPage& page : book->pages) {
    if (page.id == turnedTo) return page.window;
  }
  return 0;
}

struct StartRow {
  const char* name;
  std::optional<unsigned char> stored;
  const char* top;
};

TEST(Program, TurnsToTheStoredStartingPageAndToTheClockPageForSlotsWithoutOne) {
  const StartRow rows[] = {
      {"Clock page", 1, "ClockPage"},   {"Zone page", 2, "ZonePage"},
      {"About page", 6, "AboutPage"},   {"nothing stored", std::nullopt, "ClockPage"},
      {"empty slot 3", 3, "ClockPage"}, {"empty slot 4", 4, "ClockPage"},
      {"empty slot 5", 5, "ClockPage"}, {"slot 0", 0, "ClockPage"},
      {"slot 7", 7, "ClockPage"},       {"slot 255", 255, "ClockPage"},
  };
  for (const StartRow& row : rows) {
    apptest::Session session;
    if (row.stored) session.StoreBytes("StartingPage", "MainNotebook", {*row.stored});
    session.Then(apptest::Note("top", apptest::TopPageName));
    session.Then(apptest::Note("turned to", [] { return apptest::WindowName(TurnedTo()); }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.Note("top"), row.top) << row.name;
    // The notebook keeps its first page on top when asked for page 0; the request shows it.
    EXPECT_EQ(run.Note("turned to"), row.top) << row.name;
  }
}

TEST(Program, ClosingStoresTheSlotOfThePageOnTop) {
  struct Row {
    const char* name;
    std::size_t page;  // notebook index
    unsigned char slot;
  };
  const Row rows[] = {{"Clock page", 0, 1}, {"Zone page", 1, 2}, {"About page", 2, 6}};
  for (const Row& row : rows) {
    apptest::Session session;
    session.StoreBytes("StartingPage", "MainNotebook", {6});
    session.Then(SelectPage(resources::notebook, row.page));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.SettingBytes("StartingPage", "MainNotebook"),
              std::vector<unsigned char>{row.slot})
        << row.name;
  }
}

TEST(Program, TabTextsAreTheDefaultsUntilTheFirstLanguageApplication) {
  apptest::Session session;
  session.StoreText("$SYS", "language", "de");
  session.StoreText("$SYS", "Language", "de");
  session.Then(apptest::Note("tabs", apptest::TabTexts));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  // Texts a page sets before it is in the notebook go to page 0 and change nothing.
  std::vector<apptest::Event> tabs;
  for (const auto& event : run.Trace({BKM_SETTABTEXT}, {"notebook"})) {
    if (event.mp1 != 0) tabs.push_back(event);
  }
  const Expected expected[] = {
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Clock"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Time zone"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "About"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Uhr"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Zeitzone"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Info"},
  };
  apptest::ExpectSequence(tabs, expected, "tab texts");
  EXPECT_EQ(run.Note("tabs"), "Uhr|Zeitzone|Info");
}

// The About page's own lines in the start-up language and after a switch: the version is
// the parameter of the second line, the third is the frame's title around the credits.
TEST(Program, TheAboutPageShowsTheLanguagesLinesWithTheVersion) {
  struct Row {
    const char* name;
    const char* stored;  // the start-up language, or null
    const char* typed;   // typed into the Clock page's language field, or null
    const char* lines;
  };
  const Row rows[] = {
      {"English by default", nullptr, nullptr,
       "Velmora, a clock for your desktop|Version 0.1|Credits|Language: English"},
      {"German from the settings", "de", nullptr,
       "Velmora, eine Uhr für den Desktop|Version 0.1|Mitwirkende|Sprache: Deutsch"},
      {"French typed while running", nullptr, "fr",
       "Velmora, une horloge pour votre bureau|Version 0.1|Crédits|Langue : français"},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    if (row.stored) {
      session.StoreText("$SYS", "language", row.stored);
      session.StoreText("$SYS", "Language", row.stored);
    }
    if (row.typed) session.Then(headless::script::Replace(resources::language, row.typed));
    EXPECT_EQ(apptest::RunAndRead(session,
                                  [] {
                                    return apptest::WindowText(resources::About1) + "|" +
                                           apptest::WindowText(resources::About2) + "|" +
                                           apptest::WindowText(resources::About3) + "|" +
                                           apptest::WindowText(resources::About4);
                                  }),
              row.lines)
        << row.name;
  }
}

// While the main window hands a new page font to the pages it is busy: a user message sent
// to it meanwhile falls to the default processing and changes nothing; the same message
// at rest is handled. Each message's work is seen on a line the test scribbled over.
TEST(Program, AUserMessageThatComesWhileTheMainWindowIsBusyIsDropped) {
  struct Row {
    const char* name;
    ULONG msg;
    ULONG line;  // 0: the main window's title
  };
  const Row rows[] = {
      {"date change", UM_DATECHANGED, resources::YTZ},
      {"time change", UM_TIMECHANGED, resources::nextchange},
      {"language change", UM_LANGUAGECHANGED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto sendAndRead = [row](const char* key) {
      const HWND line = row.line ? apptest::Window(row.line) : apptest::Window(resources::BigFrame);
      WinSetWindowText(line, "scribbled");
      WinSendMsg(apptest::Window(resources::BigFrame), row.msg, MPFROMLONG(1), nullptr);
      apptest::Note(key, headless::HeadlessDriver::Text(line));
    };
    apptest::Session session;
    session.Then(apptest::Do([sendAndRead] { sendAndRead("at rest"); }));
    session.Then(apptest::Do([sendAndRead] {
      apptest::OnNextMessage("ZonePage", WM_PRESPARAMCHANGED,
                             [sendAndRead] { sendAndRead("while busy"); });
    }));
    session.Then(DropFont(resources::ClockPage, "11.Courier"));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_NE(run.Note("at rest"), "scribbled");
    EXPECT_EQ(run.Note("while busy"), "scribbled");
  }
}

TEST(Program, TheTabsTakeTheStoredTabFontOrTheDefault) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;
    const char* shown;
  };
  const Row rows[] = {
      {"nothing stored", std::nullopt, "8.Helv"},
      {"a stored font", "9.Tabs", "9.Tabs"},
      {"an empty stored font stays empty", "", ""},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    if (row.stored) session.StoreText("Font", "MainDlgTabs", *row.stored);
    EXPECT_EQ(apptest::RunAndRead(session,
                                  [] {
                                    return headless::HeadlessDriver::OwnFont(
                                        apptest::Window(resources::notebook));
                                  }),
              row.shown)
        << row.name;
  }
}

// The pages learn of a font or a clock change only through the main window, which passes on
// what is new: a font message with the page font unchanged reaches no page; a time change
// recomputes the Zone page's countdown alone, so the clock's zone field, set meanwhile by
// someone else, stays until the next date change evaluates the rule again.
TEST(Program, UserMessagesPassOnOnlyWhatTheyAreFor) {
  struct Row {
    const char* name;
    ULONG msg;
    const char* zoneField;
  };
  const Row rows[] = {
      {"font message, same font", UM_FONTCHANGED, "999"},
      {"time change", UM_TIMECHANGED, "999"},
      {"date change", UM_DATECHANGED, "-60"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    apptest::Session session;
    session.Then(apptest::Do([msg = row.msg] {
      DATETIME now;
      DosGetDateTime(&now);
      now.timezone = 999;
      DosSetDateTime(&now);
      apptest::Note("send", "");
      WinSendMsg(apptest::Window(resources::BigFrame), msg, MPFROMLONG(1), nullptr);
      DosGetDateTime(&now);
      apptest::Note("zone field", std::to_string(now.timezone));
    }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    const auto fonts = apptest::Only(run.After("send"), {WM_PRESPARAMCHANGED},
                                     {"ClockPage", "ZonePage", "AboutPage"});
    EXPECT_EQ(fonts.size(), 0u) << "no page is given a font";
    EXPECT_EQ(run.Note("zone field"), row.zoneField);
  }
}

TEST(Program, NotebookStyleFollowsTheSystemVersion) {
  struct Row {
    const char* name;
    const char* version;
    ULONG style;
    bool queryFails = false;
  };
  constexpr ULONG Classic = 0xA581;
  constexpr ULONG Tabbed = 0x0844;
  const Row rows[] = {
      {"version 30", "30", Classic},
      {"version 39", "39", Classic},
      {"version 40", "40", Tabbed},
      {"version 45", "45", Tabbed},
      {"query refused", "45", Classic, true},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    session.Env("VELMORA_VERSION_MINOR", row.version);
    if (row.queryFails) session.Fail(platform::FailingCall::DosQuerySysInfo);
    session.Then(apptest::Note("style", [] {
      const auto info = pm::QueryWindowInfo(apptest::Window(resources::notebook));
      return std::to_string(info->style & 0xFFFF) +
             (info->style & WS_GROUP ? " group" : " no group");
    }));
    session.Then(apptest::Note("tabs", [] {
      const auto book = pm::QueryNotebook(apptest::Window(resources::notebook));
      return std::to_string(book->majorTab.cx) + "x" + std::to_string(book->majorTab.cy);
    }));
    session.Then(apptest::Note("width", [] {
      return std::to_string(pm::QueryWindowInfo(apptest::Window(resources::notebook))->rect.cx);
    }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.Note("style"), std::to_string(row.style) + " group") << row.name;
    EXPECT_EQ(run.Note("width"), "500") << row.name;
    EXPECT_EQ(run.Note("tabs"), "76x31") << row.name;
  }
}

TEST(Program, ALanguageMessageRetitlesEachTimeButRetextsPagesOnlyOnANewCode) {
  apptest::Session session;
  auto relabel = [](const char* marker, const char* code) {
    return apptest::Do([marker, code] {
      apptest::Note(marker, "");
      WinSetWindowText(apptest::Window(resources::BigFrame), "scribbled");
      if (code) ChooseLanguage(std::span<const char>(code, 3));
      WinPostMsg(apptest::Window(resources::BigFrame), UM_LANGUAGECHANGED, MPFROMLONG(1), nullptr);
    });
  };
  auto title = [](const char* key) {
    return apptest::Note(key, [] { return apptest::WindowText(resources::BigFrame); });
  };
  session.Then(relabel("same code", nullptr));
  session.Then(title("title after same code"));
  session.Then(relabel("new code", "de"));
  session.Then(title("title after new code"));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();

  const auto same = apptest::Only(run.After("same code"), {UM_LANGUAGECHANGED, BKM_SETTABTEXT, 0},
                                  {"BigFrame", "notebook", "note"});
  const Expected sameTrace[] = {
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED, 1, 0},
  };
  apptest::ExpectSequence({same.begin(), same.begin() + std::min<std::size_t>(1, same.size())},
                          sameTrace, "same code");
  ASSERT_GE(same.size(), 2u);
  EXPECT_EQ(same[1].window, "note") << "no page got texts again";
  EXPECT_EQ(run.Note("title after same code"), "Velmora – clock and time zone");

  const auto fresh = apptest::Only(run.After("new code"), {UM_LANGUAGECHANGED, BKM_SETTABTEXT},
                                   {"BigFrame", "notebook"});
  const Expected freshTrace[] = {
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED, 1, 0},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Uhr"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Zeitzone"},
      {Expected::Sent, "notebook", BKM_SETTABTEXT, {}, {}, "Info"},
  };
  apptest::ExpectSequence({fresh.begin(), fresh.begin() + std::min<std::size_t>(4, fresh.size())},
                          freshTrace, "new code");
  EXPECT_EQ(run.Note("title after new code"), "Velmora – Uhr und Zeitzone");
}

}  // namespace

namespace {

// A switch frees the language it replaces at once, while the switch's own tick has already
// queued a date change for the Zone page: that change must find the new language. Under
// AddressSanitizer a look-up in the freed table ends the run before its report.
TEST(Program, ADateChangeQueuedBeforeALanguageSwitchReadsTheNewLanguage) {
  apptest::Session session;
  session.Then([](headless::HeadlessDriver& screen) {
    apptest::Note("switch", "");
    screen.Replace(apptest::Window(resources::dateformat), "yyyy-mm-dd");
    screen.Replace(apptest::Window(resources::language), "");
    screen.Type(apptest::Window(resources::language), "de");
  });
  session.Then(apptest::Note("zone line", [] { return apptest::WindowText(resources::YTZ); }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_TRUE(run.reported);
  const Expected expected[] = {
      {Expected::Posted, "BigFrame", UM_DATECHANGED, 1, 0},
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED, 1, 0},
  };
  apptest::ExpectSequence(
      apptest::Only(run.After("switch"), {UM_DATECHANGED, UM_LANGUAGECHANGED}, {"BigFrame"}),
      expected, "date change, then the language");
  EXPECT_EQ(run.Note("zone line"), "Ihre Zeitzone: +0100");
}

}  // namespace

namespace {

TEST(Program, TheNotebookHandsTheRightButtonAndDragsToTheMainWindow) {
  apptest::Session session;
  session.Then([](headless::HeadlessDriver& screen) {
    apptest::Note("mouse", "");
    const HWND notebook = apptest::Window(resources::notebook);
    screen.Mouse(notebook, WM_BUTTON2DOWN);
    for (ULONG drag : {DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP}) screen.Drag(notebook, drag);
  });
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  const Expected expected[] = {
      // Drags are sent at once; the button message waits in the queue until the action ends.
      {Expected::Sent, "notebook", DM_DRAGOVER},      {Expected::Sent, "BigFrame", DM_DRAGOVER},
      {Expected::Sent, "notebook", DM_DRAGLEAVE},     {Expected::Sent, "BigFrame", DM_DRAGLEAVE},
      {Expected::Sent, "notebook", DM_DROP},          {Expected::Sent, "BigFrame", DM_DROP},
      {Expected::Posted, "notebook", WM_BUTTON2DOWN}, {Expected::Sent, "BigFrame", WM_BUTTON2DOWN},
  };
  apptest::ExpectSequence(apptest::Only(run.After("mouse"),
                                        {WM_BUTTON2DOWN, DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP}),
                          expected, "right button and drags");
}

}  // namespace
