// The Zone page inside the whole program: the Clock page waking it at the countdown's unit,
// a language switch whose own tick reaches the page first, and CONFIG.SYS at close.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <source_location>
#include <string>
#include <vector>

#include "pages/frame.h"
#include "platform/drivers/headless/headless.h"
#include "resources/ids.h"
#include "tests/app/harness.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::Event;
using apptest::Expected;
using headless::HeadlessDriver;
namespace script = headless::script;

constexpr char Cet[] = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";
constexpr char OldConfig[] = "REM settings\r\nSET TZ=OLD0\r\nSET PATH=C:\\OS2\r\n";

apptest::Action NoteCountdown() {
  return apptest::Note("countdown", [] { return apptest::WindowText(resources::nextchange); });
}

Expected CountdownNote(const std::string& text) {
  static std::deque<std::string> kept;  // Expected holds a pointer to its text
  kept.push_back("countdown=" + text);
  return {Expected::Sent, "note", 0, std::nullopt, std::nullopt, kept.back().c_str()};
}

// The user messages to the main window and the countdown notes, from the first of those on.
std::vector<Event> CountdownTrace(const apptest::Result& run) {
  std::vector<Event> trace;
  bool started = false;
  for (const Event& event : run.events) {
    const bool countdownNote = event.window == "note" && event.text.rfind("countdown=", 0) == 0;
    const bool userMessage = event.window == "BigFrame" && event.msg >= UM_FONTCHANGED &&
                             event.msg <= UM_TIMECHANGED;
    started = started || countdownNote;
    if (started && (countdownNote || userMessage)) trace.push_back(event);
  }
  return trace;
}

TEST(ZonePageProgram, CountdownSetsHowOftenTheClockPageWakesIt) {
  apptest::Session session;
  session.Env("TZ", Cet);
  // Four seconds before summer time starts: a countdown in seconds from the start.
  session.Clock({2026, 3, 29, 1, 59, 56});
  for (int i = 0; i < 4; ++i) session.Then(script::AdvanceToDeadline());
  session.Then(NoteCountdown());
  for (int second = 0; second < 6; ++second) {
    for (int i = 0; i < 4; ++i) session.Then(script::AdvanceToDeadline());
    session.Then(NoteCountdown());
  }
  session.Then(apptest::Note("on", [] { return apptest::WindowText(resources::YouAreOn); }));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.status, 0);

  const Expected seconds = {Expected::Posted, "BigFrame", UM_TIMECHANGED};
  const Expected expected[] = {
      CountdownNote("Next change in 3 second(s)"),
      seconds,
      CountdownNote("Next change in 2 second(s)"),
      seconds,
      CountdownNote("Next change in 1 second(s)"),
      seconds,
      // 02:00: summer time; the end in October is next, and the level is days again.
      CountdownNote("Next change in 210 day(s)"),
      CountdownNote("Next change in 210 day(s)"),
      CountdownNote("Next change in 210 day(s)"),
      CountdownNote("Next change in 210 day(s)"),
  };
  apptest::ExpectSequence(CountdownTrace(run), expected, "countdown across the change");
  EXPECT_EQ(run.Note("on"), "Summer time is in effect");
}

// The Clock page's language switch frees the English table and ticks at once; that tick's
// UM_TIMECHANGED is handled before UM_LANGUAGECHANGED. A look-up through the freed table
// would stop the run under AddressSanitizer.
TEST(ZonePageProgram, LanguageSwitchTickReachesThePageBeforeTheNewTexts) {
  apptest::Session session;
  session.Env("TZ", Cet);
  session.Clock({2026, 3, 29, 1, 59, 30});
  session.Then(NoteCountdown());
  session.Then([](HeadlessDriver& screen) {
    screen.Advance(1s);
    screen.Replace(apptest::Window(resources::language), "de");
  });
  session.Then(NoteCountdown());
  session.Then(apptest::Note("tabs", [] { return apptest::TabTexts(); }));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.status, 0);

  const Expected expected[] = {
      CountdownNote("Next change in 30 second(s)"),
      {Expected::Posted, "BigFrame", UM_TIMECHANGED},
      {Expected::Posted, "BigFrame", UM_LANGUAGECHANGED},
      CountdownNote("Nächste Umstellung in 29 Sekunde(n)"),
  };
  apptest::ExpectSequence(CountdownTrace(run), expected, "switch");
  EXPECT_NE(run.Note("tabs").find("Zeitzone"), std::string::npos) << run.Note("tabs");
}

struct CloseRow {
  const char* name;
  const char* typed;
  std::string config;  // CONFIG.SYS after the run
  std::source_location where = std::source_location::current();
};

TEST(ZonePageProgram, ClosingWritesAValidEditIntoConfigSys) {
  const CloseRow rows[] = {
      {"valid new text", "EST5EDT", "REM settings\r\nSET TZ=EST5EDT\r\nSET PATH=C:\\OS2\r\n"},
      {"invalid text", "EST", OldConfig},
  };
  for (const CloseRow& row : rows) {
    apptest::Session session;
    const fs::path drive = fs::path(session.Directory()) / "c";
    fs::create_directory(drive);
    std::ofstream(drive / "CONFIG.SYS", std::ios::binary) << OldConfig;
    session.Env("TZ", Cet);
    session.Env("VELMORA_DRIVE_C", drive.string());
    session.Env("VELMORA_BOOT_DRIVE", "C");
    session.Then(script::Replace(resources::TZ, row.typed));
    session.Then(script::Close(resources::BigFrame));
    const apptest::Result run = session.Run();
    EXPECT_EQ(run.status, 0) << row.name;
    EXPECT_EQ(testsupport::ReadBytes(drive / "CONFIG.SYS"), row.config)
        << row.name << " (line " << row.where.line() << ")";
  }
}

// A TZ naming a zone of the database starts the page from that zone's text, from the
// first frame on; closing without an edit leaves CONFIG.SYS as it was.
TEST(ZonePageProgram, AZoneNameStartsConvertedAndIsNotWrittenBack) {
  apptest::Session session;
  const fs::path drive = fs::path(session.Directory()) / "c";
  fs::create_directory(drive);
  std::ofstream(drive / "CONFIG.SYS", std::ios::binary) << OldConfig;
  session.Env("TZ", "Europe/Berlin");
  session.Env("TZDIR", "/usr/share/zoneinfo");
  session.Env("VELMORA_DRIVE_C", drive.string());
  session.Env("VELMORA_BOOT_DRIVE", "C");
  session.Clock({2026, 7, 1, 12, 0});
  session.Then(apptest::Note("field", [] { return apptest::WindowText(resources::TZ); }));
  session.Then(apptest::Note("date", [] { return apptest::WindowText(resources::date); }));
  session.Then(apptest::Note("zone", [] { return apptest::WindowText(resources::YTZ); }));
  session.Then(apptest::Note("on", [] { return apptest::WindowText(resources::YouAreOn); }));
  session.Then(script::Close(resources::BigFrame));
  const apptest::Result run = session.Run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.Note("field"), "CET-1EST,3,-1,0,7200,10,-1,0,10800,3600");
  EXPECT_EQ(run.Note("zone"), "Your time zone: +0200");
  EXPECT_EQ(run.Note("on"), "Summer time is in effect");
  EXPECT_EQ(run.Notes("date").front(), "Wed, 01-Jul-2026 +02:00") << "the Clock page's zone";
  EXPECT_EQ(testsupport::ReadBytes(drive / "CONFIG.SYS"), OldConfig);
}

}  // namespace
