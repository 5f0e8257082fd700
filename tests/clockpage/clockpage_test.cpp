// The Clock page inside the whole program: what its ticks draw and report to the main
// window, its format and language fields, the settings it writes at close, and the
// clock-setting button.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "clock/clockpage.h"
#include "pages/frame.h"
#include "platform/drivers/headless/headless.h"
#include "platform/inidata/inidata.h"
#include "resources/ids.h"
#include "tests/app/harness.h"

namespace {

using namespace std::chrono_literals;
using apptest::Expected;
using headless::script::Advance;
using headless::script::Close;
using headless::script::Press;
using headless::script::Replace;
using headless::script::Type;
using platform::WallTime;

// A zone without summer time: the Zone page then leaves the notify level alone.
constexpr char NoSummerTime[] = "UTC0";

std::string Line(ULONG id) { return apptest::WindowText(id); }

// The main window's user messages after the note "go", each written after the next "at"
// note's value: "+D" UM_DATECHANGED, "+T" UM_TIMECHANGED, "+L" UM_LANGUAGECHANGED.
std::string Heard(const apptest::Result& run) {
  // A message goes into the trace before the note that follows it, so it is held back until that
  // note's value is known. Events at=23:59:59, UM_DATECHANGED, at=00:00:00 give "23:59:59
  // 00:00:00+D". Messages behind the last note are added at the end, so a late report cannot go
  // unnoticed.
  std::string heard, pending;
  for (const apptest::Event& event : run.After("go")) {
    if (event.window == "BigFrame" && event.posted) {
      if (event.msg == UM_DATECHANGED) pending += "+D";
      if (event.msg == UM_TIMECHANGED) pending += "+T";
      if (event.msg == UM_LANGUAGECHANGED) pending += "+L";
    } else if (event.window == "note" && event.text.rfind("at=", 0) == 0) {
      if (!heard.empty()) heard += ' ';
      heard += event.text.substr(3) + pending;
      pending.clear();
    }
  }
  return heard + pending;
}

// A clock at `start`, dates as "yyyy-mm-dd" and times as "HH:MM:SS".
void Prepare(apptest::Session& session, const WallTime& start) {
  // All of this has to be in place before the session runs, since the page takes its formats from
  // the settings at the start. A test may store another format afterwards to replace one of these.
  session.Clock(start);
  session.Env("TZ", NoSummerTime);
  session.StoreText("$SYS", "dateformat", "yyyy-mm-dd");
  session.StoreText("$SYS", "timeformat", "HH:MM:SS");
}

// The steps given to the session are a script; nothing happens until it runs, and the notes are
// read from the result afterwards. That is why the notes are lambdas: they look at the window at
// their turn in the script.
TEST(ClockPage, FirstTickReportsADateChangeAndDrawsTheTimeLine) {
  apptest::Session session;
  Prepare(session, {2026, 3, 29, 1, 59, 0, 0});
  session.Then(apptest::Note(
      "started", [] { return Line(resources::date) + " " + Line(resources::time); }));
  session.Then(apptest::Note("debug line", [] { return "[" + Line(resources::clockdebug) + "]"; }));
  // A quarter of a second does not reach the next second, so the line has to stay the same and
  // nothing may be reported.
  session.Then(Advance(250ms));
  session.Then(apptest::Note("first timer", [] { return Line(resources::time); }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  ASSERT_TRUE(run.reported);

  // Both lines stand before the first timer message, in the stored formats.
  EXPECT_EQ(run.Note("started"), "2026-03-29 01:59:00");
  EXPECT_EQ(run.Note("first timer"), "01:59:00");
  EXPECT_EQ(run.Note("debug line"), "[]") << "the template's text is cleared at start";
  // The choice of the start-up language ticks once, the main window's first language
  // application once more; both find a day no reading had.
  const Expected start[] = {
      {Expected::Posted, "BigFrame", UM_DATECHANGED, 1, 0},
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED, 1, 0},
      {Expected::Posted, "BigFrame", UM_DATECHANGED, 1, 0},
  };
  apptest::ExpectSequence(
      apptest::Only(run.Before("started"), {UM_DATECHANGED, UM_TIMECHANGED, UM_LANGUAGECHANGED},
                    {"BigFrame"}),
      start, "start-up");
  const auto later =
      apptest::Only(run.After("started"), {UM_DATECHANGED, UM_TIMECHANGED}, {"BigFrame"});
  EXPECT_TRUE(later.empty()) << "a tick in the same second reported " << later.size();
}

// The steps are equal jumps of the clock, with a note of the time line after each. The text to be
// heard lists those notes, each with the messages that came before it.
struct LevelRow {
  const char* name;
  ULONG level;
  WallTime start;
  std::chrono::milliseconds step;
  int steps;
  const char* heard;
};

void CheckLevel(const LevelRow& row,
                std::source_location where = std::source_location::current()) {
  apptest::Session session;
  Prepare(session, row.start);
  // The level is kept as a plain number in the rows so that one can lie beyond the named units, as
  // 7 does; the cast hands it on unchanged.
  const auto level = static_cast<CountdownUnit>(row.level);
  session.Then(apptest::Do([level] { SetNotifyLevel(level); }));
  // The level is set before this note and listening starts behind it, so the reports of the
  // start-up do not count.
  session.Then(apptest::Note("go", [] { return Line(resources::time); }));
  for (int i = 0; i < row.steps; ++i) {
    session.Then(Advance(row.step));
    session.Then(apptest::Note("at", [] { return Line(resources::time); }));
  }
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(Heard(run), row.heard) << row.name << " (row at line " << where.line() << ")";
}

TEST(ClockPage, NotifyLevelChoosesWhichChangesAreReported) {
  // The rows start a second or two before the change of interest, so that the quiet seconds on
  // either side are seen too. At midnight day, hour, minute and second change together, yet one
  // message goes out, the date change. In the quarter-second row the first three steps stay inside
  // 12:58:59 and only the fourth, a full second after the start, reports.
  const LevelRow rows[] = {
      {"days: midnight only", 0, {2026, 3, 28, 23, 59, 58, 0}, 1s, 3,
       "23:59:59 00:00:00+D 00:00:01"},
      {"days: no hour or minute", 0, {2026, 3, 28, 12, 59, 58, 0}, 1s, 3,
       "12:59:59 13:00:00 13:00:01"},
      {"hours: the new hour", 1, {2026, 3, 28, 12, 59, 58, 0}, 1s, 3,
       "12:59:59 13:00:00+T 13:00:01"},
      {"minutes: the new minute", 2, {2026, 3, 28, 12, 58, 58, 0}, 1s, 3,
       "12:58:59 12:59:00+T 12:59:01"},
      {"seconds: every second", 3, {2026, 3, 28, 12, 58, 58, 0}, 1s, 3,
       "12:58:59+T 12:59:00+T 12:59:01+T"},
      {"seconds: midnight is a date change", 3, {2026, 3, 28, 23, 59, 58, 0}, 1s, 3,
       "23:59:59+T 00:00:00+D 00:00:01+T"},
      {"seconds: quarters in one second count nothing", 3, {2026, 3, 28, 12, 58, 59, 0}, 250ms,
       4, "12:58:59 12:58:59 12:58:59 12:59:00+T"},
      {"above seconds acts as seconds", 7, {2026, 3, 28, 12, 58, 58, 0}, 1s, 2,
       "12:58:59+T 12:59:00+T"},
  };
  for (const LevelRow& row : rows) CheckLevel(row);
}

// A new date format changes the date line within the same second and is reported as a date change.
// A new time format shows when the second changes; until then the old text stays, and at the
// default level nothing is reported for it.
TEST(ClockPage, DateFormatEditReportsADateChangeTimeFormatWaitsForTheSecond) {
  struct Row {
    const char* name;
    ULONG field;
    const char* text;
    const char* heard;
  };
  const Row rows[] = {
      {"date format", resources::dateformat, "dd.mm.yyyy",
       "29.03.2026|01:59:00+D 29.03.2026|01:59:01"},
      {"time format", resources::timeformat, "HH MM SS",
       "2026-03-29|01:59:00 2026-03-29|01 59 01"},
  };
  for (const Row& row : rows) {
    apptest::Session session;
  Prepare(session, {2026, 3, 29, 1, 59, 0, 0});
    auto lines = [] { return Line(resources::date) + "|" + Line(resources::time); };
    session.Then(apptest::Note("go", lines));
    session.Then(Replace(row.field, row.text));
    // Together with the 750 ms below this makes exactly one second: the first note still falls in
    // the old second, the other in the new one.
    session.Then(Advance(250ms));
    session.Then(apptest::Note("at", lines));
    session.Then(Advance(750ms));
    session.Then(apptest::Note("at", lines));
    session.Then(Close(resources::BigFrame));
    EXPECT_EQ(Heard(session.Run()), row.heard) << row.name;
  }
}

TEST(ClockPage, LanguageSwitchesOnlyWhenTheTypedCodeHasAFile) {
  apptest::Session session;
  Prepare(session, {2026, 3, 29, 1, 59, 0, 0});
  // Replaces the format stored just before. The day name alone makes the language visible in the
  // date line: 29 March 2026 is a Sunday, "Sun" in English and "So" in German.
  session.StoreText("$SYS", "dateformat", "ddd");
  auto texts = [] {
    return Line(resources::langlabel) + "|" + Line(resources::setclock) + "|" +
           Line(resources::date);
  };
  session.Then(apptest::Note("before", texts));
  session.Then(apptest::Note("go", [] { return std::string(); }));
  // The field is emptied first, and then the letters arrive one at a time, as from a keyboard, so
  // the page sees the half-typed code "d" as well.
  session.Then(Replace(resources::language, ""));
  session.Then(Type(resources::language, "d"));
  session.Then(apptest::Note("typed", [] { return Line(resources::language); }));
  session.Then(Type(resources::language, "e"));
  session.Then(apptest::Note("typed", [] { return Line(resources::language); }));
  session.Then(apptest::Note("after", texts));
  session.Then(apptest::Note("tabs", apptest::TabTexts));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  ASSERT_TRUE(run.reported);

  EXPECT_EQ(run.Note("before"), "Language:|Set clock...|Sun");
  // There is no file for "d": the switch comes with the second letter, once.
  const Expected typing[] = {
      {Expected::Sent, "note", 0, 0, 0, "typed=d"},
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED, 1, 0},
      {Expected::Sent, "note", 0, 0, 0, "typed=de"},
  };
  // Messages and notes are kept in one list, as their order is the point: the switch has to lie
  // between the two letters, neither before the first nor twice.
  std::vector<apptest::Event> trace;
  for (const apptest::Event& event : run.After("go")) {
    if (event.msg == UM_LANGUAGECHANGED || event.text.rfind("typed=", 0) == 0)
      trace.push_back(event);
  }
  apptest::ExpectSequence(trace, typing, "typing d, e");
  // The labels, the button, the day name and the tabs all have to change while the program runs,
  // with no restart.
  EXPECT_EQ(run.Note("after"), "Sprache:|Uhr stellen...|So");
  EXPECT_EQ(run.Note("tabs"), "Uhr|Zeitzone|Info");
  EXPECT_EQ(run.SettingText("$SYS", "language"), "de");
}

// The switch's own tick reports the date change of a fresh date format before the main
// window hears of the new language; the table of the old language is gone by then, so
// every look-up on that road must go through the new one (AddressSanitizer watches).
TEST(ClockPage, NoLookUpGoesThroughTheLanguageASwitchClosed) {
  apptest::Session session;  // the harness's zone with summer time: the Zone page counts down
  session.Clock({2026, 3, 29, 1, 58, 58, 0});
  session.Then(apptest::Note("go", [] { return std::string(); }));
  // This edit has to come directly before the switch. It leaves a changed date line to be
  // reported, and so brings about the order of messages this test is about.
  session.Then(Replace(resources::dateformat, "ddd-yyyy"));
  session.Then(Replace(resources::language, "de"));
  session.Then(apptest::Note("at", [] { return Line(resources::date); }));
  // The zone counts down to its time change here, so one more second sends the other pages to
  // their texts again after the switch.
  session.Then(Advance(1s));
  session.Then(apptest::Note("at", [] { return Line(resources::date); }));
  session.Then(Press(resources::setclock));
  // The dialog is opened after the switch, so its title and its button must come from the new
  // language.
  session.Then(apptest::Note("dialog", [] {
    return apptest::WindowText(resources::EditDlg) + "|" +
           apptest::WindowText(resources::EditCancel);
  }));
  session.Then(Press(resources::EditCancel));
  session.Then(apptest::Note("at", [] { return Line(resources::date); }));
  session.Then(Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.status, 0);
  ASSERT_TRUE(run.reported);
  const std::string heard = Heard(run);
  // Up to the first space stands what was heard until the first note: the date change first and
  // the language after it. The order of the two letters is what proves that the tick came before
  // the main window knew.
  EXPECT_EQ(heard.substr(0, heard.find(' ')), "So-2026+D+L") << heard;
  EXPECT_EQ(run.Note("dialog"), "Datum und Uhrzeit einstellen|Abbrechen");
  // The last group belongs to the closed dialog, which ends in a date change even when it was
  // cancelled. The group in the middle is not checked.
  EXPECT_EQ(heard.substr(heard.rfind(' ') + 1), "So-2026+D") << heard;
}

// A null in the typed column means that the field is not touched, so the first row shows the
// labels a program without stored settings starts with.
TEST(ClockPage, LabelsComeFromTheLanguage) {
  struct Row {
    const char* name;
    const char* typed;  // into the language field, or null
    const char* labels;  // language label | format label | button
  };
  const Row rows[] = {
      {"English at start", nullptr, "Language:|Formats|Set clock..."},
      {"German typed", "de", "Sprache:|Formate|Uhr stellen..."},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    if (row.typed) session.Then(Replace(resources::language, row.typed));
    EXPECT_EQ(apptest::RunAndRead(session,
                                  [] {
                                    return Line(resources::langlabel) + "|" +
                                           Line(resources::format) + "|" +
                                           Line(resources::setclock);
                                  }),
              row.labels)
        << row.name;
  }
}

// At close a field is stored when it differs from the text read at the start. An untouched field
// therefore leaves alone what others wrote to the file in the meantime, while an edited one
// overwrites it. For the language it is the last code that named one which counts, spelled as it
// was typed: "De" followed by "d" stores "De".
TEST(ClockPage, CloseWritesWhatDiffersFromTheSettingsRead) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> stored;  // under "$SYS", or "BigFont"
    std::vector<std::pair<ULONG, const char*>> edits;
    const char* language;
    const char* dateFormat;
    const char* timeFormat;
    const char* bigFont;
    // Written into the settings file while the program runs, as `velmora settings set` would.
    std::vector<std::pair<const char*, const char*>> fromOutside = {};
  };
  // The language, the two formats and the big font in each row are the contents of the settings
  // file after the run, not those of the fields on screen. A row that gives no stored values
  // starts without these settings.
  const Row rows[] = {
      {"first run writes the defaults", {}, {}, "en", "ddd, dd-mmm-yyyy zz:zz",
       "HH:MM and SS seconds", "14.Helvetica"},
      {"stored values are read into the fields",
       {{"language", "fr"}, {"dateformat", "dd"}, {"timeformat", "SS"}, {"BigFont", "20.Courier"}},
       {}, "fr", "dd", "SS", "20.Courier"},
      {"edits are written",
       {{"language", "fr"}, {"dateformat", "dd"}},
       {{resources::language, "it"},
        {resources::dateformat, "yyyy"},
        {resources::timeformat, "HH"}},
       "it", "yyyy", "HH", "14.Helvetica"},
      {"an empty big font becomes the default", {{"BigFont", ""}}, {}, "en",
       "ddd, dd-mmm-yyyy zz:zz", "HH:MM and SS seconds", "14.Helvetica"},
      // The language on screen stays the last one named; storing the later text would
      // start the next run in another language than the one the user saw.
      {"a code naming no language after one that did",
       {{"language", "fr"}},
       {{resources::language, "sv"}, {resources::language, "xx"}},
       "sv", "ddd, dd-mmm-yyyy zz:zz", "HH:MM and SS seconds", "14.Helvetica", {}},
      {"a code cut back to a letter", {}, {{resources::language, "De"}, {resources::language, "d"}},
       "De", "ddd, dd-mmm-yyyy zz:zz", "HH:MM and SS seconds", "14.Helvetica", {}},
      {"a stored code that names no language, left alone", {{"language", "xx"}}, {}, "xx",
       "ddd, dd-mmm-yyyy zz:zz", "HH:MM and SS seconds", "14.Helvetica", {}},
      {"values changed from outside meanwhile are kept when the fields were not edited",
       {{"language", "fr"}, {"dateformat", "dd"}, {"timeformat", "SS"}},
       {},
       "de",
       "yyyy",
       "MM",
       "14.Helvetica",
       {{"language", "de"}, {"dateformat", "yyyy"}, {"timeformat", "MM"}}},
      {"an edit still wins over a change from outside",
       {{"language", "fr"}},
       {{resources::language, "it"}},
       "it",
       "ddd, dd-mmm-yyyy zz:zz",
       "HH:MM and SS seconds",
       "14.Helvetica",
       {{"language", "de"}}},
  };
  for (const Row& row : rows) {
    apptest::Session session;
    // The key alone decides the section: the big font lives under "Font" and all the others under
    // "$SYS". The comparison goes through a string because two plain pointers would compare
    // addresses.
    for (const auto& [key, text] : row.stored)
      session.StoreText(std::string(key) == "BigFont" ? "Font" : "$SYS", key, text);
    for (const auto& [field, text] : row.edits) session.Then(Replace(field, text));
    // This runs as a step of the script, after the program has read its settings and before it
    // closes. Stored ahead of the run, the same values would simply be read at the start and prove
    // nothing.
    if (!row.fromOutside.empty()) {
      session.Then(apptest::Do([fromOutside = row.fromOutside] {
        // The file is opened and closed again within the one step, so the program's own writing at
        // close comes after it.
        HINI ini = INIData_OpenINIFile(SettingsFileName);
        for (const auto& [key, text] : fromOutside) INIData_INIPutString(ini, "$SYS", key, text, 64);
        INIData_CloseINIFile(ini);
      }));
    }
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.SettingText("$SYS", "language"), row.language) << row.name;
    EXPECT_EQ(run.SettingText("$SYS", "dateformat"), row.dateFormat) << row.name;
    EXPECT_EQ(run.SettingText("$SYS", "timeformat"), row.timeFormat) << row.name;
    EXPECT_EQ(run.SettingText("Font", "BigFont"), row.bigFont) << row.name;
  }
}

// The button opens the dialog, and the page reports a date change once that has closed, whether
// the clock was set or not. Both rows therefore expect the same sequence, with just the pressed
// button differing.
TEST(ClockPage, SetClockButtonReportsADateChangeAfterTheDialogCloses) {
  struct Row {
    const char* name;
    ULONG button;
  };
  const Row rows[] = {{"cancelled", resources::EditCancel}, {"clock set", resources::EditOK}};
  for (const Row& row : rows) {
    apptest::Session session;
  Prepare(session, {2026, 3, 29, 1, 59, 0, 0});
    session.Then(apptest::Note("go", [] { return std::string(); }));
    session.Then(Press(resources::setclock));
    session.Then(Press(row.button));
    session.Then(apptest::Note("after", [] { return std::string(); }));
    session.Then(Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    // The date change has to stand behind the dialog's WM_CLOSE and ahead of the "after" note, so
    // the report is out before the next step of the script begins. The last note shows that the
    // program then ended with 0.
    const Expected expected[] = {
        {Expected::Posted, "ClockPage", WM_COMMAND, resources::setclock},
        {Expected::Sent, "EditDlg", WM_INITDLG},
        {Expected::Posted, "EditDlg", WM_COMMAND, row.button},
        {Expected::Posted, "EditDlg", WM_CLOSE},
        {Expected::Posted, "BigFrame", UM_DATECHANGED, 1, 0},
        {Expected::Sent, "note", 0, 0, 0, "after="},
        {Expected::Posted, "BigFrame", WM_CLOSE},
        {Expected::Sent, "note", 0, 0, 0, "VelmoraMain returned=0"},
    };
    // The 0 among the messages lets the notes through, as they carry no message number of their
    // own; without it the sequence would lose its marks.
    const auto trace =
        apptest::Only(run.After("go"), {WM_COMMAND, WM_INITDLG, WM_CLOSE, UM_DATECHANGED, 0},
                      {"ClockPage", "EditDlg", "BigFrame", "note"});
    apptest::ExpectSequence(trace, expected, row.name);
  }
}

}  // namespace
