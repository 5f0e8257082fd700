// The Zone page in a notebook of its own on the headless driver: its lines while the user
// types, the countdown and the Clock page's notify level, the CONFIG.SYS update at close,
// and texts looked up right after a language switch.
#include "zone/zonepage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "clock/clockpage.h"
#include "lang/choice.h"
#include "lang/internal.h"
#include "pages/fontstore.h"
#include "pages/frame.h"
#include "platform/dos/dos.h"
#include "tests/common/platform_hooks.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/headless/headless.h"
#include "platform/inidata/inidata.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "tests/common/module_hooks.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "zone/rules.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::WallTime;
using testsupport::ReadBytes;
using testsupport::ScopedEnv;

// The tab text differs from the built-in "Time zone", so the traffic shows which of the two was
// set. Day and month names are in the table too, because here they come from the language and not
// from the fixture.
constexpr char EnglishTexts[] =
    "ZonePage.tab Zone EN\n"
    "ZonePage.TZerror bad TZ\n"
    "ZonePage.YourZone zone %a\n"
    "ZonePage.NoSummerTime no summer\n"
    "ZonePage.SummerNow summer\n"
    "ZonePage.WinterNow winter\n"
    "ZonePage.SummerStarts starts %a\n"
    "ZonePage.SummerEnds ends %a\n"
    "ZonePage.nextchange in %1 %a\n"
    "days d\nhours h\nminutes min\nseconds s\n"
    "Sun Sun\nMon Mon\nTue Tue\nWed Wed\nThu Thu\nFri Fri\nSat Sat\n"
    "Jan Jan\nFeb Feb\nMar Mar\nApr Apr\nMay May\nJun Jun\n"
    "Jul Jul\nAug Aug\nSep Sep\nOct Oct\nNov Nov\nDec Dec\n";

// The same keys as the English table. The texts checked after a switch differ from the English
// ones, if just by a capital as in "Zone +0100", so a line left over from before the switch is
// noticed.
constexpr char GermanTexts[] =
    "ZonePage.tab Zeitzone\n"
    "ZonePage.TZerror TZ falsch\n"
    "ZonePage.YourZone Zone %a\n"
    "ZonePage.NoSummerTime keine Sommerzeit\n"
    "ZonePage.SummerNow Sommerzeit\n"
    "ZonePage.WinterNow Winterzeit\n"
    "ZonePage.SummerStarts Beginn %a\n"
    "ZonePage.SummerEnds Ende %a\n"
    "ZonePage.nextchange noch %1 %a\n"
    "days T\nhours Std\nminutes Min\nseconds Sek\n"
    "Sun So\nMon Mo\nTue Di\nWed Mi\nThu Do\nFri Fr\nSat Sa\n"
    "Jan Jan\nFeb Feb\nMar Mrz\nApr Apr\nMay Mai\nJun Jun\n"
    "Jul Jul\nAug Aug\nSep Sep\nOct Okt\nNov Nov\nDec Dez\n";

// Last Sunday of March at 02:00 to last Sunday of October at 03:00, with a shift of one hour; week
// -1 is the last one of the month.
constexpr char Cet[] = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";
// Europe/Berlin in Velmora's syntax, as the page converts it.
constexpr char Berlin[] = "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600";
constexpr char ZoneinfoDir[] = "/usr/share/zoneinfo";
// Start and end are the same moment, which the page takes as a zone without summer time.
constexpr char NoSummer[] = "X-1,3,-1,0,7200,3,-1,0,7200,3600";
constexpr char OldConfig[] = "REM settings\r\nSET TZ=OLD0\r\nSET PATH=C:\\OS2\r\n";
// Expected in the error line after a rewrite of CONFIG.SYS. OldConfig does not hold this
// character, so it cannot come from the file's own lines.
constexpr char EndOfFileMarker[] = "\x1A";

// A valid text of exactly 128 characters whose shift, 9999 s, becomes the invalid 99999 when
// one more "9" follows.
std::string ValidText128() {
  // The rules take 34 characters, so 94 letters "A" go in front as the zone's name to reach 128.
  const std::string rules = "-1S,3,-1,0,7200,10,-1,0,10800,9999";
  return std::string(128 - rules.size(), 'A') + rules;
}

// The six lines under the entry field, top to bottom.
using Lines = std::array<std::string, 6>;
// Same order as Lines, since Shown pairs the two by index.
constexpr ULONG LineIds[] = {resources::TZerror,      resources::YTZ,
                             resources::YouAreOn,     resources::SummerStarts,
                             resources::SummerEnds,   resources::nextchange};

const Lines ErrorLines = {"bad TZ", "zone ??", "no summer", "", "", ""};
const Lines WinterLines = {"",      "zone +0100", "winter", "starts Sun, 2024-Mar-31",
                           "ends Sun, 2024-Oct-27", "in 76 d"};

// The traffic the page causes, in order: messages to the test's main window, page and
// notebook, and the calls of the Clock page's SetNotifyLevel.
std::vector<std::string> traffic;
// Zero means that the window does not exist yet or any more. Record tells the windows apart by
// these handles, and TearDown destroys the main window if its handle is still set.
HWND frameWindow = 0;
HWND notebookWindow = 0;
HWND pageWindow = 0;

// Indexed by the value of a CountdownUnit in SetNotifyLevel, so the order must follow that
// enumeration.
constexpr const char* UnitNames[] = {"days", "hours", "minutes", "seconds"};

// This is also the filter of the trace: Record skips a message for which this gives nullptr. A new
// message in an expected list needs a case here first.
const char* MessageName(ULONG msg) {
  switch (msg) {
    case UM_FONTCHANGED: return "UM_FONTCHANGED";
    case UM_LANGUAGECHANGED: return "UM_LANGUAGECHANGED";
    case UM_DATECHANGED: return "UM_DATECHANGED";
    case UM_TIMECHANGED: return "UM_TIMECHANGED";
    case WM_PRESPARAMCHANGED: return "WM_PRESPARAMCHANGED";
    case BKM_INSERTPAGE: return "BKM_INSERTPAGE";
    case BKM_SETTABTEXT: return "BKM_SETTABTEXT";
    case BKM_SETPAGEWINDOWHWND: return "BKM_SETPAGEWINDOWHWND";
    default: return nullptr;
  }
}

// The handles are set after the creating calls return, so messages that a window gets during its
// own creation are not recorded. That is why the opening traffic has no rows for the page itself.
void Record(const pm::MessageEvent& event, void*) {
  const char* window = event.hwnd == frameWindow      ? "BigFrame"
                       : event.hwnd == notebookWindow ? "notebook"
                       : event.hwnd == pageWindow     ? "ZonePage"
                                                      : nullptr;
  const char* name = MessageName(event.msg);
  // A handle of 0 would match a window variable that is not set yet, so such events are dropped
  // here.
  if (window == nullptr || name == nullptr || event.hwnd == 0) return;
  std::string row = std::string(event.posted ? "posted " : "sent ") + window + " " + name;
  // The text is copied at once, because the pointer in mp2 belongs to the sender and need not
  // outlive the message.
  if (event.msg == BKM_SETTABTEXT && event.mp2 != nullptr)
    row += " \"" + std::string(static_cast<const char*>(event.mp2)) + "\"";
  traffic.push_back(row);
}

LangHandle Current() {
  LangHandle handle = nullptr;
  // CurrentLanguage also fills in the code, which the callers here do not need.
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(handle, code);
  return handle;
}

// The main window's side of the page, as far as the page sees it.
MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_FONTCHANGED: {
      // Giving the font back to the page makes it receive WM_PRESPARAMCHANGED a second time;
      // DroppedFontIsRecordedOnce checks that the exchange ends there.
      std::array<char, FontCapacity> font{};
      StoredFont(PageFontKind, font);
      SetZonePageFont(font.data());
      return nullptr;
    }
    case UM_LANGUAGECHANGED:
      SetZonePageLanguage(Current());
      return nullptr;
    case UM_DATECHANGED:
      RefreshZonePage();
      return nullptr;
    case UM_TIMECHANGED:
      // Rewrites the countdown and moves on to the next change once one is reached, whereas the
      // date message above has the lines as a whole refreshed.
      UpdateCountdown();
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// What opening the page causes: the parse of the starting text in WM_INITDLG (`first`), the
// page inserted into the notebook, and the translated tab.
std::vector<std::string> Opening(const char* first) {
  // The first tab text is the built-in one that CreateZonePage sets; the last comes from
  // SetZonePageLanguage, which OpenPage calls afterwards. `first` is the level told while the page
  // is still being created, so it stands before the insertion.
  return {first, "sent notebook BKM_INSERTPAGE", "sent notebook BKM_SETTABTEXT \"Time zone\"",
          "sent notebook BKM_SETPAGEWINDOWHWND", "sent notebook BKM_SETTABTEXT \"Zone EN\""};
}

void ExpectTraffic(const std::vector<std::string>& expected, const char* what,
                   std::source_location where = std::source_location::current()) {
  // Both lists are written out in full, so a failure shows where the order differs and not just
  // that it does.
  std::string want, got;
  for (const auto& row : expected) want += "    " + row + "\n";
  for (const auto& row : traffic) got += "    " + row + "\n";
  EXPECT_EQ(traffic, expected) << what << " (line " << where.line() << ")\n  expected:\n"
                               << want << "  received:\n" << got;
  // Emptied after the comparison, so the next call sees just the traffic since this one.
  traffic.clear();
}

// A temporary current directory holding the language files and drive C:, a manual clock,
// the window system on the headless driver, and a main window with a notebook for the page.
class ZonePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    // From here on relative names such as "lng" and "c" lie in the scratch directory.
    inside_.emplace(scratch_.Path());
    fs::create_directory("lng");
    fs::create_directory("c");
    std::ofstream("lng/Velmora.EN.lng", std::ios::binary) << EnglishTexts;
    std::ofstream("lng/Velmora.DE.lng", std::ios::binary) << GermanTexts;
    // Drive C: is mapped to a scratch directory, so the CONFIG.SYS written at close is the test's
    // own file.
    driveC_.emplace("VELMORA_DRIVE_C", C().c_str());
    bootDrive_.emplace("VELMORA_BOOT_DRIVE", nullptr);
    zoneinfo_.emplace("TZDIR", ZoneinfoDir);
    // A host zone that no text can give, so that an unset TZ stays empty unless a test
    // chooses another.
    SetHostZone("America/Nuuk");

    InitZonePage();
    INIData_BEGIN();
    languageDirectory_ = lang::LanguageDirectory();
    lang::SetLanguageDirectory("lng");
    // The choice of language outlives a test. Without this restart a test that switched to German
    // would leave the next one with German texts.
    lang::testing::RestartLanguageChoice();
    LoadFonts();

    ClockAt({2024, 1, 15, 12, 0});
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    // Emptied before the observer goes in, because calls of SetNotifyLevel reach the list without
    // the observer.
    traffic.clear();
    pm::SetMessageObserver(Record, nullptr);
  }

  void TearDown() override {
    // The observer goes first, so that taking down the windows adds nothing to the trace.
    pm::SetMessageObserver(nullptr, nullptr);
    // Set when the test left its page open; ClosePage sets it to 0, which keeps the window from
    // being destroyed twice.
    if (frameWindow != 0) WinDestroyWindow(frameWindow);
    frameWindow = notebookWindow = pageWindow = 0;
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    lang::SetLanguageDirectory(languageDirectory_.c_str());
    if (previousClock_) platform::InstallTimeSource(std::move(previousClock_));
    tz_.reset();
    platform::testing::UseHostZoneFile("/etc/localtime");
    zoneinfo_.reset();
    driveC_.reset();
    bootDrive_.reset();
    inside_.reset();
  }

  // A fresh clock also restarts the clock's zone field.
  void ClockAt(const WallTime& t) {
    auto old = platform::InstallTimeSource(std::make_unique<platform::ManualClock>(t));
    // Later calls get back a manual clock of this test, so the first source returned is the one to
    // restore.
    if (!previousClock_) previousClock_ = std::move(old);
  }

  // The host's own zone, a name of the database.
  static void SetHostZone(const char* name) {
    // The zone is chosen by the path of its file in the database, in place of /etc/localtime,
    // which TearDown puts back.
    platform::testing::UseHostZoneFile((std::string(ZoneinfoDir) + "/" + name).c_str());
  }

  // nullptr unsets TZ.
  void SetTz(const char* value) {
    tz_.reset();
    tz_.emplace("TZ", value);
  }

  // The page in the notebook with the current language, as the main window sets it up.
  void OpenPage() {
    // The main window has to come first, since the notebook is a control of its dialog and the
    // page goes into that notebook. CreateZonePage also fills in pageId_, which the test of the
    // insertion compares with the notebook's last page.
    frameWindow = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, FrameProc, NULLHANDLE,
                             resources::BigFrame, nullptr);
    notebookWindow = WinWindowFromID(frameWindow, resources::notebook);
    pageWindow = CreateZonePage(notebookWindow, pageId_);
    SetZonePageLanguage(Current());
  }

  void ClosePage() {
    // This call decides about CONFIG.SYS and can write to the page's error line, so it must run
    // while the window still exists.
    CloseZonePage(pageWindow);
    WinDestroyWindow(frameWindow);
    frameWindow = notebookWindow = pageWindow = 0;
  }

  // As the Clock page does.
  void Post(ULONG message) { WinPostMsg(frameWindow, message, MPFROMLONG(1), nullptr); }

  // Dispatches what is queued; gives false when nothing was.
  bool DispatchOne() {
    // Takes a single message off the queue, so that a test can look at the page between two posted
    // messages. The language switch test depends on this.
    QMSG q;
    if (!WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) return false;
    WinDispatchMsg(hab_, &q);
    return true;
  }
  void Pump() {
    // Runs until the queue is empty, which includes messages posted by the handlers on the way.
    while (DispatchOne()) {
    }
  }

  HWND Field() const { return WinWindowFromID(pageWindow, resources::TZ); }
  std::string Text(ULONG id) const {
    return headless::HeadlessDriver::Text(WinWindowFromID(pageWindow, id));
  }
  Lines Shown() const {
    Lines lines;
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = Text(LineIds[i]);
    return lines;
  }
  static SHORT ClockZone() {
    // Reads the zone field back through the system call. After a valid text with summer time it
    // holds minutes west of UTC, such as -60 in winter and -120 in summer for Cet; the tests
    // expect -1 after a refused text and for a zone without summer time.
    DATETIME now{};
    DosGetDateTime(&now);
    return now.timezone;
  }
  fs::path C() const { return scratch_.Path() / "c"; }

  headless::HeadlessDriver screen_;
  ULONG pageId_ = 0;

 private:
  testsupport::TempDir scratch_{"velmora-zonepage"};
  // Declared after scratch_ and so destroyed before it: the current directory is left before the
  // scratch directory goes away.
  std::optional<testsupport::ScopedCurrentPath> inside_;
  std::string languageDirectory_;
  std::optional<ScopedEnv> tz_;
  std::optional<ScopedEnv> driveC_;
  std::optional<ScopedEnv> bootDrive_;
  std::optional<ScopedEnv> zoneinfo_;
  std::unique_ptr<platform::TimeSource> previousClock_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

}  // namespace

// The Clock page's notify level, as the page sets it.
void SetNotifyLevel(CountdownUnit level) {
  // Defined outside the unnamed namespace, so that the page's calls link to it. They go into the
  // same list as the messages, which lets a test check the order of both.
  traffic.push_back(std::string("SetNotifyLevel ") + UnitNames[level]);
}

namespace {

struct StartCase {
  const char* name;
  const char* tz;  // nullptr: unset
  const char* hostZone;
  const char* field;
  Lines lines;
  SHORT clockZone;
  std::source_location where = std::source_location::current();
};

// A TZ that the rules accept is the starting text as it is; one they refuse starts the page
// from its conversion when it has one: the host's zone for an unset or empty TZ, a zone of
// the database by name, a POSIX rule.
TEST_F(ZonePageTest, StartsFromTheEnvironment) {
  // Start, end and shift of the converted text for Tokyo are equal or zero, so the page finds no
  // summer time.
  const Lines tokyo = {"", "zone +0900", "no summer", "", "", ""};
  const char* nuuk = "<-02>2<-01>,M3.5.0/-1,M10.5.0/0";
  // In the POSIX rule M3.5.0 is the last Sunday of March, at 02:00 when no time is given, and
  // M10.5.0/3 the last Sunday of October at 03:00. This converts to 3,-1,0,7200 and 10,-1,0,10800.
  // A text without a conversion stays in the field as it is, with the error lines under it.
  const StartCase rows[] = {
      {"TZ valid", Cet, "Asia/Tokyo", Cet, WinterLines, -60},
      {"TZ unset", nullptr, "Europe/Berlin", Berlin, WinterLines, -60},
      {"TZ empty", "", "Asia/Tokyo", "JST-9JST,1,0,1,0,1,0,1,0,0", tokyo, -1},
      {"TZ unset, no text for the host zone", nullptr, "America/Nuuk", "", ErrorLines, -1},
      {"TZ names a zone", "Europe/Berlin", "Asia/Tokyo", Berlin, WinterLines, -60},
      {"TZ names a zone after ':'", ":Europe/Berlin", "Asia/Tokyo", Berlin, WinterLines, -60},
      {"TZ holds a POSIX rule", "CET-1CEST,M3.5.0,M10.5.0/3", "Asia/Tokyo", Berlin, WinterLines,
       -60},
      {"POSIX rule without a text", nuuk, "Asia/Tokyo", nuuk, ErrorLines, -1},
      {"TZ invalid", "Mars/Olympus", "Asia/Tokyo", "Mars/Olympus", ErrorLines, -1},
  };
  for (const StartCase& row : rows) {
    const std::string where =
        std::string(row.name) + " (line " + std::to_string(row.where.line()) + ")";
    // The new clock clears the zone field; otherwise a row expecting -1 would still read the -60
    // of the row before.
    ClockAt({2024, 1, 15, 12, 0});
    SetHostZone(row.hostZone);
    // The environment must be complete before OpenPage, because the starting text is chosen while
    // the page is created.
    SetTz(row.tz);
    OpenPage();
    EXPECT_EQ(headless::HeadlessDriver::Text(Field()), row.field) << where;
    EXPECT_EQ(Shown(), row.lines) << where;
    EXPECT_EQ(ClockZone(), row.clockZone) << where;
    ClosePage();
  }
}

TEST_F(ZonePageTest, InsertsItselfLastAndTakesTheTranslatedTab) {
  SetTz(Cet);
  // Opened by hand and not through OpenPage, so that the traffic of the creation and of the
  // language can be checked apart.
  frameWindow = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, FrameProc, NULLHANDLE,
                           resources::BigFrame, nullptr);
  notebookWindow = WinWindowFromID(frameWindow, resources::notebook);
  pageWindow = CreateZonePage(notebookWindow, pageId_);
  // No notify level appears: the countdown stands at 76 days, and opening the page in days tells
  // the Clock page nothing.
  ExpectTraffic({"sent notebook BKM_INSERTPAGE", "sent notebook BKM_SETTABTEXT \"Time zone\"",
                 "sent notebook BKM_SETPAGEWINDOWHWND"},
                "creation");
  const auto book = pm::QueryNotebook(notebookWindow);
  ASSERT_TRUE(book && !book->pages.empty());
  EXPECT_EQ(book->pages.back().id, pageId_);
  EXPECT_EQ(book->pages.back().window, pageWindow);

  SetZonePageLanguage(Current());
  ExpectTraffic({"sent notebook BKM_SETTABTEXT \"Zone EN\""}, "language");
}

struct EditCase {
  const char* name;
  WallTime at;
  const char* text;
  Lines lines;
  SHORT clockZone;
  std::source_location where = std::source_location::current();
};

TEST_F(ZonePageTest, LinesOfEachEditedText) {
  // From 1 July 12:00 to 27 October 03:00 is 117 days 15 hours, shown as 118. The zone field is
  // then -120, the base of -60 less the shift of 60. The control character makes an otherwise
  // usable text invalid.
  const EditCase rows[] = {
      {"standard time", {2024, 1, 15, 12, 0}, Cet, WinterLines, -60},
      {"summer time",
       {2024, 7, 1, 12, 0},
       Cet,
       {"", "zone +0200", "summer", "starts Sun, 2025-Mar-30", "ends Sun, 2024-Oct-27", "in 118 d"},
       -120},
      {"no summer time", {2024, 6, 1, 12, 0}, NoSummer, {"", "zone +0100", "no summer", "", "", ""}, -1},
      {"invalid text", {2024, 6, 1, 12, 0}, "EST", ErrorLines, -1},
      {"control character", {2024, 1, 15, 12, 0}, "CET-1\tCEST,3,-1,0,7200,10,-1,0,10800,3600",
       ErrorLines, -1},
  };
  // With TZ unset and a host zone without a text the field starts empty, so the lines come from
  // the edit alone.
  SetTz(nullptr);
  for (const EditCase& row : rows) {
    ClockAt(row.at);
    OpenPage();
    screen_.Replace(Field(), row.text);
    EXPECT_EQ(Shown(), row.lines) << row.name << " (line " << row.where.line() << ")";
    EXPECT_EQ(ClockZone(), row.clockZone) << row.name << " (line " << row.where.line() << ")";
    ClosePage();
  }
}

TEST_F(ZonePageTest, EachKeystrokeDecidesTheErrorLine) {
  SetTz(nullptr);
  OpenPage();
  const std::string typed = "EST5EDT,3";
  // One entry per typed character. "EST" lacks an offset, "EST5" is complete, and the text stays
  // valid up to "EST5EDT,"; the "3" then begins a rule that is not finished.
  const std::vector<std::string> expected = {"bad TZ", "bad TZ", "bad TZ", "", "", "",
                                             "",       "",       "bad TZ"};
  std::vector<std::string> errorLines;
  std::vector<std::string> offsets;
  for (char c : typed) {
    ASSERT_TRUE(screen_.Type(Field(), std::string(1, c)));
    errorLines.push_back(Text(resources::TZerror));
    offsets.push_back(Text(resources::YTZ));
  }
  EXPECT_EQ(errorLines, expected);
  EXPECT_EQ(offsets[2], "zone ??") << "EST";
  EXPECT_EQ(offsets[3], "zone -0500") << "EST5";
  EXPECT_EQ(offsets[8], "zone ??") << "EST5EDT,3";
}

// Focus coming and going tells the page nothing about its text: only an edit has it read
// and evaluated again, which stores the offset in the clock's zone field.
TEST_F(ZonePageTest, OnlyAnEditOfTheFieldEvaluatesItAgain) {
  SetTz("EST5");
  OpenPage();
  auto zoneField = [] {
    DATETIME now;
    DosGetDateTime(&now);
    return now.timezone;
  };
  DATETIME now;
  DosGetDateTime(&now);
  // No zone text gives 999 here, so it survives just as long as the page does not evaluate its
  // text again.
  now.timezone = 999;  // set meanwhile by someone else
  DosSetDateTime(&now);
  ASSERT_TRUE(screen_.Focus(Field()));
  // Either target will do, since what matters is that the focus leaves the entry field.
  ASSERT_TRUE(screen_.Focus(WinWindowFromID(pageWindow, resources::TZerror)) ||
              screen_.Focus(notebookWindow));
  EXPECT_EQ(zoneField(), 999) << "focus changes evaluated the text";
  ASSERT_TRUE(screen_.Replace(Field(), "EST5EDT"));
  EXPECT_EQ(zoneField(), 300) << "an edit evaluates it (winter on the page's day)";
}

TEST_F(ZonePageTest, ReadsAtMost128CharactersOfTheField) {
  const std::string valid = ValidText128();
  ASSERT_EQ(valid.size(), 128u);
  std::unique_ptr<ZoneRule> rule;
  ASSERT_TRUE(ParseZone(valid, rule));
  // One more digit turns the shift into 99999, which the rules refuse. If the page read 129
  // characters, the error line would show it.
  ASSERT_FALSE(ParseZone(valid + "9", rule)) << "the cut must be what makes the text valid";

  // The texts are 129 and 200 characters long, and both must be cut to the same 128.
  const std::string rows[] = {valid + "9", valid + "9" + std::string(71, 'x')};
  SetTz(nullptr);
  for (const std::string& typed : rows) {
    // Closing the page rewrites the file, so each row starts from a new one.
    std::ofstream(C() / "CONFIG.SYS", std::ios::binary) << OldConfig;
    OpenPage();
    screen_.Replace(Field(), typed.c_str());
    EXPECT_EQ(headless::HeadlessDriver::Text(Field()), typed) << "the field itself keeps it all";
    EXPECT_EQ(Text(resources::TZerror), "") << typed.size() << " characters";
    ClosePage();
    EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"),
              "REM settings\r\nSET TZ=" + valid + "\r\nSET PATH=C:\\OS2\r\n")
        << typed.size() << " characters";
  }
}

TEST_F(ZonePageTest, CountdownUnitSetsTheNotifyLevelAndMovesOnAtTheChange) {
  // Three hours before the change at 02:00, which is still counted in hours; a minute later the
  // countdown goes over to minutes.
  ClockAt({2024, 3, 30, 23, 0});
  SetTz(Cet);
  OpenPage();
  ExpectTraffic(Opening("SetNotifyLevel hours"), "start: 3 hours to go, told once");
  EXPECT_EQ(Text(resources::nextchange), "in 3 h");

  struct Step {
    std::chrono::milliseconds advance;
    const char* countdown;
    std::vector<std::string> traffic;
  };
  // The clock runs 23:01, 23:02, 01:58:31, 01:59:59, 02:00 and 03:00. A level is told when the
  // unit changes, so the second and fourth step have the message alone. At the change the level of
  // days is told twice, and the trace fixes that.
  const Step steps[] = {
      {1min, "in 179 min", {"posted BigFrame UM_TIMECHANGED", "SetNotifyLevel minutes"}},
      {1min, "in 178 min", {"posted BigFrame UM_TIMECHANGED"}},
      {2h + 56min + 31s, "in 89 s", {"posted BigFrame UM_TIMECHANGED", "SetNotifyLevel seconds"}},
      {88s, "in 1 s", {"posted BigFrame UM_TIMECHANGED"}},
      // The change: summer time now, and the end in October the next change.
      {1s,
       "in 210 d",
       {"posted BigFrame UM_TIMECHANGED", "SetNotifyLevel days", "SetNotifyLevel days"}},
      {1h, "in 210 d", {"posted BigFrame UM_TIMECHANGED"}},
  };
  for (const Step& step : steps) {
    // Moving the clock is not enough: the countdown is rewritten when UM_TIMECHANGED is
    // dispatched.
    screen_.Advance(step.advance);
    Post(UM_TIMECHANGED);
    Pump();
    EXPECT_EQ(Text(resources::nextchange), step.countdown);
    ExpectTraffic(step.traffic, step.countdown);
  }
  EXPECT_EQ(Shown(), (Lines{"", "zone +0200", "summer", "starts Sun, 2025-Mar-30",
                            "ends Sun, 2024-Oct-27", "in 210 d"}));
  // Reaching the change also stores the new offset in the clock: -60 becomes -120.
  EXPECT_EQ(ClockZone(), -120);
}

TEST_F(ZonePageTest, NoCountdownWithoutSummerTimeAfterAFinerUnit) {
  ClockAt({2024, 3, 31, 1, 59, 30});
  SetTz(Cet);
  OpenPage();
  EXPECT_EQ(Text(resources::nextchange), "in 30 s");
  ExpectTraffic(Opening("SetNotifyLevel seconds"), "countdown in seconds");

  // The countdown was in seconds until now. A unit kept from the old text would show up below as a
  // countdown or as a notify level.
  screen_.Replace(Field(), NoSummer);
  EXPECT_EQ(Shown(), (Lines{"", "zone +0100", "no summer", "", "", ""}));
  for (int second = 0; second < 3; ++second) {
    screen_.Advance(1s);
    Post(UM_TIMECHANGED);
    Post(UM_DATECHANGED);
    Pump();
  }
  EXPECT_EQ(Text(resources::nextchange), "");
  // Covers the edit as well as the three ticks, since the list was last emptied before the text
  // was replaced.
  ExpectTraffic({"posted BigFrame UM_TIMECHANGED", "posted BigFrame UM_DATECHANGED",
                 "posted BigFrame UM_TIMECHANGED", "posted BigFrame UM_DATECHANGED",
                 "posted BigFrame UM_TIMECHANGED", "posted BigFrame UM_DATECHANGED"},
                "the Clock page is not told anything");
}

struct CloseCase {
  const char* name;
  const char* tz;  // nullptr: unset
  std::vector<std::string> edits;
  const char* written;  // the new TZ line; nullptr: CONFIG.SYS untouched
  bool configExists = true;
  std::source_location where = std::source_location::current();
};

TEST_F(ZonePageTest, RewritesConfigSysAtCloseOnlyForAValidChangedText) {
  // 200 characters whose first 128 are a valid text. The cut alone must not count as a change. The
  // string has to outlive the rows, which keep a pointer into it.
  const std::string longTz = ValidText128() + "9" + std::string(71, 'x');
  // What counts is the text at close against the starting text, not whether something was typed:
  // going to EST5EDT and back writes nothing. After a conversion the converted text is the one
  // compared with. The comparison minds case, so "cet-1cest" replaces "CET-1CEST".
  const CloseCase rows[] = {
      {"text left as it started", Cet, {}, nullptr},
      {"starting text typed again", Cet, {"EST5EDT", Cet}, nullptr},
      {"invalid text", Cet, {"EST"}, nullptr},
      {"control character", Cet, {"EST5\tEDT"}, nullptr},
      {"TZ unset, nothing typed", nullptr, {}, nullptr},
      {"zone name converted, nothing typed", "Europe/Berlin", {}, nullptr},
      {"converted text typed again", "Europe/Berlin", {"EST5EDT", Berlin}, nullptr},
      {"converted text edited", ":Europe/Berlin", {"EST5EDT"}, "SET TZ=EST5EDT"},
      {"TZ over 128 characters left alone", longTz.c_str(), {}, nullptr},
      {"case changed", "CET-1CEST", {"cet-1cest"}, "SET TZ=cet-1cest"},
      {"new text where TZ was unset", nullptr, {"EST5EDT"}, "SET TZ=EST5EDT"},
      {"no CONFIG.SYS", nullptr, {"EST5EDT"}, nullptr, false},
  };
  for (const CloseCase& row : rows) {
    const std::string where = std::string(row.name) + " (line " +
                              std::to_string(row.where.line()) + ")";
    std::error_code ignored;
    fs::remove(C() / "CONFIG.SYS", ignored);
    // A backup left by an earlier row would make the check that none was written fail.
    fs::remove(C() / "CONFIG.BAK", ignored);
    if (row.configExists) std::ofstream(C() / "CONFIG.SYS", std::ios::binary) << OldConfig;
    SetTz(row.tz);
    OpenPage();
    for (const std::string& edit : row.edits) screen_.Replace(Field(), edit.c_str());
    // Read before closing, so that a close that writes nothing can be shown to leave the line
    // alone.
    const std::string errorLine = Text(resources::TZerror);

    // Called directly and not through ClosePage, because the error line is read afterwards and
    // needs the window.
    CloseZonePage(pageWindow);
    if (row.written != nullptr) {
      EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"),
                std::string("REM settings\r\n") + row.written + "\r\nSET PATH=C:\\OS2\r\n")
          << where;
      // The backup holds the old contents byte for byte.
      EXPECT_EQ(ReadBytes(C() / "CONFIG.BAK"), OldConfig) << where;
      EXPECT_EQ(Text(resources::TZerror), EndOfFileMarker) << where << ": each line is shown";
    } else if (row.configExists) {
      EXPECT_EQ(ReadBytes(C() / "CONFIG.SYS"), OldConfig) << where;
      EXPECT_FALSE(fs::exists(C() / "CONFIG.BAK")) << where;
      EXPECT_EQ(Text(resources::TZerror), errorLine) << where;
    } else {
      // A missing file is not created; the page reports the failure in its error line.
      EXPECT_FALSE(fs::exists(C() / "CONFIG.SYS")) << where;
      EXPECT_NE(Text(resources::TZerror), "") << where << ": the failure is shown";
    }
    WinDestroyWindow(frameWindow);
    frameWindow = notebookWindow = pageWindow = 0;
  }
}

TEST_F(ZonePageTest, DroppedFontIsRecordedOnce) {
  SetTz(Cet);
  OpenPage();
  // The opening has its own tests, so its messages are dropped here.
  traffic.clear();
  ASSERT_TRUE(screen_.DropFont(pageWindow, "12.Courier"));
  // The drop reaches the page, which tells the main window; FrameProc then sets the stored font,
  // and that is the second message to the page. A further UM_FONTCHANGED would mean that the two
  // go on answering each other.
  ExpectTraffic({"sent ZonePage WM_PRESPARAMCHANGED", "sent BigFrame UM_FONTCHANGED",
                 "sent ZonePage WM_PRESPARAMCHANGED"},
                "the main window gives the stored font back to the page");
  std::array<char, FontCapacity> stored{};
  StoredFont(PageFontKind, stored);
  EXPECT_STREQ(stored.data(), "12.Courier");
  EXPECT_EQ(headless::HeadlessDriver::OwnFont(pageWindow), "12.Courier");

  // The file is opened anew to show that the font was written out and not just kept in memory.
  HINI ini = INIData_OpenINIFile(SettingsFileName);
  std::array<char, FontCapacity> written{};
  EXPECT_TRUE(INIData_INIGetString(ini, "Font", "MainDlg", written.data(), FontCapacity));
  INIData_CloseINIFile(ini);
  EXPECT_STREQ(written.data(), "12.Courier");
}

struct SwitchCase {
  const char* name;
  WallTime at;
  ULONG first;  // the notification that comes before UM_LANGUAGECHANGED
  ULONG line;   // a line that notification rewrites
  const char* german;
};

// The switch frees the English table at once; the page must not look a text up in it while
// UM_LANGUAGECHANGED is still queued. Under AddressSanitizer such a look-up ends the test.
TEST_F(ZonePageTest, TextsAfterALanguageSwitchComeFromTheNewLanguage) {
  // One second takes the first row over midnight and the second from 30 to 29 seconds before the
  // change, so each notification fits what the clock says.
  const SwitchCase rows[] = {
      {"date change first", {2024, 1, 15, 23, 59, 59}, UM_DATECHANGED,
       resources::YTZ, "Zone +0100"},
      {"time change first", {2024, 3, 31, 1, 59, 30}, UM_TIMECHANGED,
       resources::nextchange, "noch 29 Sek"},
  };
  for (const SwitchCase& row : rows) {
    // The row before ended in German, so the choice has to start again for the English texts to be
    // there.
    lang::testing::RestartLanguageChoice();
    ClockAt(row.at);
    SetTz(Cet);
    OpenPage();
    ASSERT_EQ(Text(resources::YouAreOn), "winter") << row.name;
    // The length of 3 takes in the terminator after "de".
    ASSERT_TRUE(ChooseLanguage(std::span<const char>("de", 3)));
    ASSERT_EQ(lang::testing::OpenLanguageCount(), 1u) << "the English table is gone";
    traffic.clear();

    // The order of the two posts is the point of the test: the tick is queued ahead of the
    // language message.
    screen_.Advance(1s);
    Post(row.first);
    Post(UM_LANGUAGECHANGED);
    // Just the tick is dispatched. The line it rewrites must already be German, although the page
    // has not been told of the new language yet.
    ASSERT_TRUE(DispatchOne());
    EXPECT_EQ(Text(row.line), row.german) << row.name;
    EXPECT_TRUE(DispatchOne());
    // The second message rewrites the remaining lines, among them this one.
    EXPECT_EQ(Text(resources::YouAreOn), "Winterzeit") << row.name;
    // The tab changes with UM_LANGUAGECHANGED and not with the tick, so its text comes last and
    // appears once.
    ExpectTraffic({std::string("posted BigFrame ") + MessageName(row.first),
                   "posted BigFrame UM_LANGUAGECHANGED",
                   "sent notebook BKM_SETTABTEXT \"Zeitzone\""},
                  row.name);
    ClosePage();
  }
}

}  // namespace
