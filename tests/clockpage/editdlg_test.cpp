// The clock-setting dialog inside the whole program, opened from the Clock page: the order
// of its date fields, the 12/24-hour switch, setting the manual clock, Cancel, and the
// values it refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

#include "pages/frame.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/headless/headless.h"
#include "resources/ids.h"
#include "tests/app/harness.h"

namespace {

using headless::HeadlessDriver;
using headless::script::Choose;
using headless::script::Close;
using headless::script::Press;
using headless::script::Replace;
using platform::WallTime;

// Drives the real dialog through a scripted run and compares what it showed afterwards. A test
// queues steps on an apptest::Session, Run plays them, and the values noted under a name on the
// way come back in the Result. Readers such as DateFields, Hour and Clock are handed over as
// functions, so they look at the windows when their step is reached and not while the script is
// being built. Each script leaves the dialog by OK or Cancel and closes BigFrame before the
// results are checked. CheckSet and CheckRefusal hold the scripts shared by the table rows.
std::string Text(ULONG id) { return apptest::WindowText(id); }

// Labels come before the space and values after it, both in field order, as in "dd|mm|yyyy
// 29|3|2026". One comparison thus catches a label and a value that were moved apart.
std::string DateFields() {
  return Text(resources::EDlabel1) + "|" + Text(resources::EDlabel2) + "|" +
         Text(resources::EDlabel3) + " " + Text(resources::EDval1) + "|" + Text(resources::EDval2) +
         "|" + Text(resources::EDval3);
}

// The hour field, and the AM/PM button when it shows.
std::string Hour() {
  const HWND ampm = apptest::Window(resources::ampmb);
  // The button's text counts only while the button is visible, so "13" also proves that it is
  // hidden and "1 PM" that it shows.
  return Text(resources::EDvalHH) +
         (HeadlessDriver::Visible(ampm) ? " " + Text(resources::ampmb) : "");
}

// Reads the time through DosGetDateTime, not from the dialog's fields, so a typed value appears
// here only once the clock itself was set.
std::string Clock() {
  DATETIME now;
  DosGetDateTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.year, now.month, now.day,
                now.hours, now.minutes, now.seconds);
  return text;
}

// Open means visible: a dialog that exists but is hidden counts as closed.
bool DialogOpen() { return HeadlessDriver::Visible(apptest::Window(resources::EditDlg)); }

// The dialog opened at `start`, after the date format field was given `format`.
void Open(apptest::Session& session, const WallTime& start, const char* format = nullptr) {
  // The start time and the zone are fixed for the session, so expected values do not depend on the
  // machine running the test.
  session.Clock(start);
  session.Env("TZ", "UTC0");
  // Only a null format leaves the field alone; an empty string would still be typed. The format
  // goes in before the button is pressed, because the dialog must find it when it opens.
  if (format) session.Then(Replace(resources::dateformat, format));
  session.Then(Press(resources::setclock));
}

TEST(EditDlg, DateFieldsFollowTheDateFormat) {
  struct Row {
    const char* format;
    const char* fields;
  };
  // The order of the codes decides the order of the fields, and a short code still gives the full
  // field: yy is labelled yyyy and shows 2026. A format that lacks a code still yields three
  // fields, so "yyyy-mm" gets the day last. Four d's place the day just as two do.
  const Row rows[] = {
      {"ddd, dd-mmm-yyyy zz:zz", "dd|mm|yyyy 29|3|2026"},
      {"ddd, yyyy-mmm-dd", "yyyy|mm|dd 2026|3|29"},
      {"mm/dd/yy", "mm|dd|yyyy 3|29|2026"},
      {"yy dd mm", "yyyy|dd|mm 2026|29|3"},
      {"dd yy mm", "dd|yyyy|mm 29|2026|3"},
      {"dddd yy mm", "dd|yyyy|mm 29|2026|3"},
      {"yyyy-mm", "yyyy|mm|dd 2026|3|29"},
      {"HH:MM, no date codes", "mm|yyyy|dd 3|2026|29"},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    Open(session, {2026, 3, 29, 9, 5, 7, 0}, row.format);
    session.Then(apptest::Note("fields", DateFields));
    // The colons come from this step, the digits from the fields. The expected "9:5:7" therefore
    // also pins that the fields show no leading zeros.
    session.Then(apptest::Note("time", [] {
      return Text(resources::EDvalHH) + ":" + Text(resources::EDvalMM) + ":" +
             Text(resources::EDvalSS);
    }));
    session.Then(Press(resources::EditCancel));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.Note("fields"), row.fields) << row.format;
    EXPECT_EQ(run.Note("time"), "9:5:7") << row.format;
  }
}

TEST(EditDlg, TitleAndButtonsComeFromTheLanguage) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 9, 5, 7, 0});
  // No language is stored for this session, so these are the default texts;
  // RefusalIsToldInTheLanguage covers a stored one.
  session.Then(apptest::Note("texts", [] {
    return Text(resources::EditDlg) + "|" + Text(resources::EditOK) + "|" +
           Text(resources::EditCancel);
  }));
  session.Then(Press(resources::EditCancel));
  session.Then(Close(resources::BigFrame));
  EXPECT_EQ(session.Run().Note("texts"), "Set date and time|OK|Cancel");
}

TEST(EditDlg, HourStyleSwitches) {
  struct Row {
    const char* name;
    int hour;
    bool toggle;       // press the AM/PM button in the 12-hour style
    const char* seen;  // at start | h24 again | h12 | h12 again | (toggled) | h24
  };
  // For hour 13 with the toggle, 13 becomes 1 PM, the button makes it 1 AM, and the return to 24
  // hours gives 1. Midnight goes from 0 to 12 AM, then 12 PM, then 12. The rows at 0 and 12 matter
  // most, since there the 12-hour figure is the same and only AM or PM tells them apart.
  const Row rows[] = {
      {"half past midnight", 0, false, "0|0|12 AM|12 AM|12 AM|0"},
      {"half past noon", 12, false, "12|12|12 PM|12 PM|12 PM|12"},
      {"half past one in the afternoon", 13, false, "13|13|1 PM|1 PM|1 PM|13"},
      {"midnight made noon", 0, true, "0|0|12 AM|12 AM|12 PM|12"},
      {"afternoon made morning", 13, true, "13|13|1 PM|1 PM|1 AM|1"},
      {"morning made evening", 7, true, "7|7|7 AM|7 AM|7 PM|19"},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    Open(session, {2026, 3, 29, row.hour, 30, 0, 0});
    session.Then(apptest::Note("seen", Hour));
    session.Then(Choose(resources::h24));
    session.Then(apptest::Note("seen", Hour));
    session.Then(Choose(resources::h12));
    session.Then(apptest::Note("seen", Hour));
    // Choosing the style already in force must convert nothing: 1 PM has to stay 1 PM. The earlier
    // h24 step checks the same for the 24-hour style.
    session.Then(Choose(resources::h12));
    session.Then(apptest::Note("seen", Hour));
    if (row.toggle) session.Then(Press(resources::ampmb));
    // Noted even when nothing was toggled, so that every row yields six readings and the joined
    // strings line up.
    session.Then(apptest::Note("seen", Hour));
    session.Then(Choose(resources::h24));
    session.Then(apptest::Note("seen", Hour));
    session.Then(Press(resources::EditCancel));
    session.Then(Close(resources::BigFrame));
    std::string seen;
    for (const std::string& note : session.Run().Notes("seen"))
      seen += (seen.empty() ? "" : "|") + note;
    EXPECT_EQ(seen, row.seen) << row.name;
  }
}

TEST(EditDlg, EveryOpeningStartsInTheTwentyFourHourStyle) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 13, 30, 0, 0});
  session.Then(Choose(resources::h12));
  session.Then(Press(resources::EditCancel));
  // The second opening happens in the same run, after the dialog was left in the 12-hour style, so
  // a style carried over would show up here.
  session.Then(Press(resources::setclock));
  session.Then(apptest::Note("again", [] {
    // Reads the radio button as well as the hour, since the two could disagree: a field showing 13
    // beside a checked h12 would fail.
    return Hour() + (HeadlessDriver::CheckState(apptest::Window(resources::h24)) ? " h24" : " h12");
  }));
  session.Then(Press(resources::EditCancel));
  session.Then(Close(resources::BigFrame));
  EXPECT_EQ(session.Run().Note("again"), "13 h24");
}

// Where the dialog sits against the main window: "centred" when their middles meet.
std::string PlaceOverMainWindow() {
  const auto dialog = pm::QueryWindowInfo(apptest::Window(resources::EditDlg));
  const auto frame = pm::QueryWindowInfo(apptest::Window(resources::BigFrame));
  // A missing window gives a text that matches no expectation, so the test fails with a readable
  // reason and no empty result is dereferenced.
  if (!dialog || !frame) return "no window";
  const LONG dx = (dialog->rect.x + dialog->rect.cx / 2) - (frame->rect.x + frame->rect.cx / 2);
  const LONG dy = (dialog->rect.y + dialog->rect.cy / 2) - (frame->rect.y + frame->rect.cy / 2);
  // Halving an odd width or height drops half a unit, so two windows with the same middle can
  // differ by one here.
  if (std::abs(dx) <= 1 && std::abs(dy) <= 1) return "centred";
  return "off by " + std::to_string(dx) + "," + std::to_string(dy);
}

// A font dropped on the dialog is there at the next opening, on the dialog and on its
// fields; the font is the dialog's own, so the pages hear nothing of it. The dialog opens
// over the main window, also after that was moved, and the place it was dragged to is kept
// in the settings only.
TEST(EditDlg, KeepsItsFontAndOpensOverTheMainWindow) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 9, 5, 7, 0});
  session.Then(apptest::Note("first", [] {
    return HeadlessDriver::OwnFont(apptest::Window(resources::EditDlg)) + " " +
           PlaceOverMainWindow();
  }));
  session.Then(headless::script::DropFont(resources::EditDlg, "12.Courier"));
  session.Then([](HeadlessDriver& screen) {
    // With SWP_MOVE alone only the position is applied; the zero width and height are ignored.
    screen.Place(apptest::Window(resources::EditDlg), {100, 120, 0, 0}, SWP_MOVE);
  });
  session.Then(Press(resources::EditCancel));
  // The main window moves while the dialog is closed, so the next opening has to work out its
  // place from the new position.
  session.Then([](HeadlessDriver& screen) {
    screen.Place(apptest::Window(resources::BigFrame), {300, 200, 0, 0}, SWP_MOVE);
  });
  session.Then(Press(resources::setclock));
  // EDvalHH stands for the fields: its own font is read beside the dialog's to show that the
  // stored font reached the controls too.
  session.Then(apptest::Note("again", [] {
    return HeadlessDriver::OwnFont(apptest::Window(resources::EditDlg)) + " " +
           HeadlessDriver::OwnFont(apptest::Window(resources::EDvalHH)) + " " +
           PlaceOverMainWindow();
  }));
  session.Then(Press(resources::EditCancel));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.Note("first"), "8.Helv centred");
  EXPECT_EQ(run.Note("again"), "12.Courier 12.Courier centred");
  EXPECT_EQ(run.SettingText("Font", "EditDlg"), "12.Courier");
  // The main dialog's stored font keeps its old value, which shows that the drop was saved under
  // the dialog's own key.
  EXPECT_EQ(run.SettingText("Font", "MainDlg"), "8.Helv");
  EXPECT_TRUE(run.Trace({UM_FONTCHANGED}).empty());
}

// One field and the text typed into it. It is kept as text so that rows can also hold empty or
// non-numeric input.
struct Edit {
  ULONG field;
  const char* text;
};

// A reading to be set by OK. The toggle is used only together with twelveHour, and since CheckSet
// starts at 01:59 it turns AM into PM. The clock member is the expected reading in the form Clock
// gives.
struct SetRow {
  const char* name;
  bool twelveHour;
  bool toggle;
  std::vector<Edit> edits;
  const char* clock;
};

void CheckSet(const SetRow& row, std::source_location where = std::source_location::current()) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 1, 59, 0, 0});
  // Style and AM/PM are chosen before the edits because a change of style rewrites the hour field;
  // the typed hour must be the last word.
  if (row.twelveHour) session.Then(Choose(resources::h12));
  if (row.toggle) session.Then(Press(resources::ampmb));
  for (const Edit& edit : row.edits) session.Then(Replace(edit.field, edit.text));
  session.Then(Press(resources::EditOK));
  session.Then(apptest::Note("clock", Clock));
  session.Then(apptest::Note("open", [] { return DialogOpen() ? "yes" : "no"; }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.Note("clock"), row.clock) << row.name << " (row at line " << where.line() << ")";
  EXPECT_EQ(run.Note("open"), "no") << row.name;
  // OK stores the position as Cancel does. Only its presence is checked, not its value.
  EXPECT_TRUE(run.SettingText("WindowPosition", "EditDlg").has_value()) << row.name;
}

TEST(EditDlg, OkSetsTheClock) {
  using resources::EDval1, resources::EDval2, resources::EDval3, resources::EDvalHH,
      resources::EDvalMM, resources::EDvalSS;
  // No format is typed in these rows, and the default order is day, month, year, so 31, 12 and
  // 2027 stand for 31 December 2027.
  const std::vector<Edit> newYearsEve{
      {EDval1, "31"}, {EDval2, "12"}, {EDval3, "2027"}, {EDvalMM, "45"}, {EDvalSS, "10"}};
  // Works on a copy, so each row gets the shared edits plus its own hour.
  auto at = [&](const char* hour) {
    std::vector<Edit> edits = newYearsEve;
    edits.push_back({EDvalHH, hour});
    return edits;
  };
  // Hours from 25 to 47 lose 24: 25 gives 1 and 47 gives 23. In the 12-hour style 12 AM becomes 0,
  // 12 PM stays 12 and 7 PM becomes 19. Fields without an edit keep the opening values, hence
  // 01:59:00 in the leap-year row.
  const SetRow rows[] = {
      {"24-hour style", false, false, at("23"), "2027-12-31 23:45:10"},
      {"unchanged fields keep the reading", false, false, {}, "2026-03-29 01:59:00"},
      {"hour 25 is taken as 1", false, false, at("25"), "2027-12-31 01:45:10"},
      {"hour 47 is taken as 23", false, false, at("47"), "2027-12-31 23:45:10"},
      {"12 AM is midnight", true, false, at("12"), "2027-12-31 00:45:10"},
      {"12 PM is noon", true, true, at("12"), "2027-12-31 12:45:10"},
      {"7 PM is 19", true, true, at("7"), "2027-12-31 19:45:10"},
      {"7 AM is 7", true, false, at("7"), "2027-12-31 07:45:10"},
      {"29 February of a leap year", false, false,
       {{EDval1, "29"}, {EDval2, "2"}, {EDval3, "2028"}}, "2028-02-29 01:59:00"},
  };
  for (const SetRow& row : rows) CheckSet(row);
}

// The fields replace only the date and the time: the hundredths go on from the reading, and
// the zone field, which the Zone page keeps for everyone reading the clock, stays.
TEST(EditDlg, OkKeepsTheHundredthsAndTheZoneFieldOfTheReading) {
  apptest::Session session;
  // The last value is in milliseconds: 370 of them read back as 37 hundredths.
  Open(session, {2026, 3, 29, 1, 59, 0, 370});
  // Set after Open, so it takes the place of the UTC0 given there and the zone field is not zero.
  // A zero could not show whether the field was kept.
  session.Env("TZ", "EST5");
  auto reading = [] {
    DATETIME now;
    DosGetDateTime(&now);
    return Clock() + " hundredths " + std::to_string(now.hundredths) + " zone " +
           std::to_string(now.timezone);
  };
  session.Then(apptest::Note("before", reading));
  session.Then(Replace(resources::EDvalMM, "30"));
  session.Then(Press(resources::EditOK));
  session.Then(apptest::Note("after", reading));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  // 240: the offset in force that day, which the Zone page stored.
  EXPECT_EQ(run.Note("before"), "2026-03-29 01:59:00 hundredths 37 zone 240");
  EXPECT_EQ(run.Note("after"), "2026-03-29 01:30:00 hundredths 37 zone 240");
}

TEST(EditDlg, CancelLeavesTheClockAndStoresThePosition) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 1, 59, 0, 0});
  // Both new values are valid ones, so only Cancel itself can keep them from the clock.
  session.Then(Replace(resources::EDval3, "2030"));
  session.Then(Replace(resources::EDvalHH, "17"));
  session.Then(Press(resources::EditCancel));
  session.Then(apptest::Note("clock", Clock));
  session.Then(apptest::Note("open", [] { return DialogOpen() ? "yes" : "no"; }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.Note("clock"), "2026-03-29 01:59:00");
  EXPECT_EQ(run.Note("open"), "no");
  EXPECT_TRUE(run.SettingText("WindowPosition", "EditDlg").has_value());
}

// Edits that OK must refuse, with the window name expected to hold the focus and the one message
// expected. In the row with hostClockWithoutPermission the fields are fine and the refusal comes
// from setting the clock.
struct RefusalRow {
  const char* name;
  std::vector<Edit> edits;
  const char* focused;
  const char* told;  // the message box's text
  bool hostClockWithoutPermission = false;
};

// A refusal sounds the error alarm, says why in a message box titled like the dialog, then
// puts the focus on the field to mend and keeps the dialog open with the clock as it was;
// Cancel still closes it.
void CheckRefusal(const RefusalRow& row,
                  std::source_location where = std::source_location::current()) {
  apptest::Session session;
  Open(session, {2026, 3, 29, 1, 59, 0, 0});
  for (const Edit& edit : row.edits) session.Then(Replace(edit.field, edit.text));
  if (row.hostClockWithoutPermission) {
    // Swapped in as a step, once the dialog is already open. Setting the time then fails with
    // EPERM, which tests the path after all field checks have passed.
    session.Then(apptest::Do(
        [] { platform::InstallTimeSource(platform::MakeHostClock([](auto) { return EPERM; })); }));
  }
  session.Then(apptest::Note("clock", Clock));
  session.Then(Press(resources::EditOK));
  session.Then([](HeadlessDriver& screen) {
    std::string alarms;
    for (ULONG alarm : screen.Alarms()) alarms += std::to_string(alarm) + " ";
    // Inside a running step Note records the finished value at once; elsewhere it is given a
    // function and queued.
    apptest::Note("alarms", alarms);
    for (const HeadlessDriver::Box& box : screen.MessageBoxes()) {
      apptest::Note("told", box.text);
      apptest::Note("box", box.caption + (box.owner == apptest::Window(resources::EditDlg)
                                              ? " over the dialog"
                                              : " elsewhere"));
    }
    apptest::Note("focus", apptest::WindowName(HeadlessDriver::Focused()));
    apptest::Note("open", DialogOpen() ? "yes" : "no");
  });
  session.Then(apptest::Note("clock", Clock));
  session.Then(Press(resources::EditCancel));
  session.Then(apptest::Note("open", [] { return DialogOpen() ? "yes" : "no"; }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  const std::string at =
      std::string(row.name) + " (row at line " + std::to_string(where.line()) + ")";
  // The text holds every alarm raised, so a second one would fail the comparison just as a missing
  // one would.
  EXPECT_EQ(run.Note("alarms"), std::to_string(WA_ERROR) + " ") << at;
  EXPECT_EQ(run.Note("focus"), row.focused) << at;
  EXPECT_EQ(run.Notes("told"), std::vector<std::string>{row.told}) << at;
  EXPECT_EQ(run.Note("box"), "Set date and time over the dialog") << at;
  const auto open = run.Notes("open");
  EXPECT_EQ(open, (std::vector<std::string>{"yes", "no"})) << at;
  const auto clock = run.Notes("clock");
  // Stops this check before clock[1] is read if a note is missing.
  ASSERT_EQ(clock.size(), 2u) << at;
  // The host clock runs on between the two notes, so equal readings can be asked only of the
  // session's own clock.
  if (!row.hostClockWithoutPermission) {
    EXPECT_EQ(clock[1], clock[0]) << at;
  }
}

TEST(EditDlg, RefusedValuesKeepTheDialogOpen) {
  using resources::EDval1, resources::EDval2, resources::EDval3, resources::EDvalHH,
      resources::EDvalMM, resources::EDvalSS;
  constexpr const char* NotNumber = "Please type a whole number in this field.";
  // Values just too large for their type must not wrap: 256 cut to a byte would be hour 0, a valid
  // midnight. 70000 is told as no number at all, while 256 gets the message about its range. Hour
  // 48 less 24 is 24, still one too many. With two bad fields the date field is named, although
  // the seconds were typed first, so the order of checking counts and not the order of typing.
  const RefusalRow rows[] = {
      {"empty minutes", {{EDvalMM, ""}}, "EDvalMM", NotNumber},
      {"letters in the day", {{EDval1, "x1"}}, "EDval1", NotNumber},
      {"day above a byte", {{EDval1, "256"}}, "EDval1", "This month has no day 256."},
      {"hour above a byte", {{EDvalHH, "256"}}, "EDvalHH", "There is no hour 256."},
      {"year above 32767", {{EDval3, "32768"}}, "EDval3", "The year must be from 1980 to 2079."},
      {"seconds beyond 16 bits", {{EDvalSS, "70000"}}, "EDvalSS", NotNumber},
      {"the first bad field of several", {{EDvalSS, "x"}, {EDval2, "x"}}, "EDval2", NotNumber},
      {"31 February", {{EDval1, "31"}, {EDval2, "2"}}, "EDval1", "This month has no day 31."},
      {"31 April", {{EDval2, "4"}, {EDval1, "31"}}, "EDval1",
       "This month has no day 31."},
      {"month 13", {{EDval2, "13"}}, "EDval2", "There is no month 13: months run from 1 to 12."},
      {"year before the clock's range", {{EDval3, "1979"}}, "EDval3",
       "The year must be from 1980 to 2079."},
      {"minute 75", {{EDvalMM, "75"}}, "EDvalMM",
       "There is no minute 75: minutes run from 0 to 59."},
      {"second 60", {{EDvalSS, "60"}}, "EDvalSS",
       "There is no second 60: seconds run from 0 to 59."},
      {"hour 48 is 24 after the subtraction", {{EDvalHH, "48"}}, "EDvalHH",
       "There is no hour 48."},
      {"host clock without permission", {}, "EDval1", "The system clock could not be set.", true},
  };
  for (const RefusalRow& row : rows) CheckRefusal(row);
}

// The reason is told in the language of the dialog's texts.
TEST(EditDlg, RefusalIsToldInTheLanguage) {
  apptest::Session session;
  // Stored before the run starts, so the program finds the language when it loads its texts.
  session.StoreText("$SYS", "language", "sv");
  Open(session, {2026, 3, 29, 1, 59, 0, 0});
  session.Then(Replace(resources::EDvalMM, "75"));
  session.Then(Press(resources::EditOK));
  session.Then([](HeadlessDriver& screen) {
    for (const HeadlessDriver::Box& box : screen.MessageBoxes())
      apptest::Note("told", box.caption + ": " + box.text);
  });
  session.Then(Press(resources::EditCancel));
  session.Then(Close(resources::BigFrame));
  // The caption is part of the comparison, so title and reason must both be translated, and
  // exactly one box may appear.
  EXPECT_EQ(session.Run().Notes("told"),
            std::vector<std::string>{
                "Ställ in datum och tid: Det finns ingen minut 75: minuterna går från 0 till 59."});
}

}  // namespace
