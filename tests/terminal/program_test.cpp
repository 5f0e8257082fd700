// The whole program in a terminal: `velmora --display terminal` in a tmux pane, on a virtual
// clock, with a TZ, its current directory and drive C: in a temporary directory.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "tests/common/run.h"
#include "tests/terminal/tmux.h"

namespace terminaltest {
namespace {

constexpr char Velmora[] = VELMORA_BIN_DIR "/velmora";
// The clock runs on from here, so the tests look for "10:3" or "07:3", which hold for any minute
// from 30 to 39.
constexpr char Start[] = "2026-06-15T10:30:00";
constexpr char CentralEurope[] = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";

// One temporary directory that outlives several runs: Run may be called again and finds the
// settings and CONFIG.SYS the previous run wrote. Run must come before pane(), which dereferences
// a null pointer until then. As pane_ is declared after dir_, it is destroyed before the
// directory.
class Program {
 public:
  // Drive C: holds a CONFIG.SYS with the starting TZ, as the system the program updates.
  explicit Program(const std::string& tz) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // run. Binary mode keeps the CR LF pairs as written on every platform.
    std::ofstream(dir_.path() / "CONFIG.SYS", std::ios::binary) << "REM Velmora test\r\nSET TZ=" << tz << "\r\n";
    tz_ = tz;
  }

  void Run() {
    // Without this the new pane would be started while the old one still exists, since make_unique
    // finishes before the assignment releases the old pane.
    pane_.reset();
    pane_ = std::make_unique<Pane>(PaneOptions{
        .command = {Velmora, "--display", "terminal", "--at", Start},
        .directory = dir_.path(),
        .environment = {{"TZ", tz_}, {"VELMORA_DRIVE_C", dir_.path().string()}, {"LANG", "C.UTF-8"}},
    });
  }

  Pane& pane() { return *pane_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Call it before Run if the program is to start with the value. A failed ASSERT leaves just this
  // function; the calling test goes on.
  void Store(const std::string& application, const std::string& key, const std::string& value) const {
    const testsupport::ProgramRun set = Settings({"set", application, key, value});
    ASSERT_EQ(set.status, 0) << set.err;
  }

  // What `velmora settings` reads from the settings file the run left behind.
  std::string Setting(const std::string& application, const std::string& key) const {
    const testsupport::ProgramRun get = Settings({"get", application, key});
    // Error text is appended so that a failed get shows its reason in the caller's comparison.
    std::string output = get.out + get.err;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

 private:
  // The command and the file go in front of the caller's words, giving for example: settings
  // --file <dir>/Velmora.INI get Font MainDlg.
  testsupport::ProgramRun Settings(std::vector<std::string> args) const {
    args.insert(args.begin(), {"settings", "--file", (dir_.path() / "Velmora.INI").string()});
    return testsupport::RunVelmora(args);
  }

  TempDir dir_;
  std::string tz_;
  std::unique_ptr<Pane> pane_;
};

// Streamed after an assertion, this is evaluated when the assertion fails, so it shows the screen
// at that moment.
std::string Context(Program& program) { return "\n" + program.pane().Screen(); }

TEST(TerminalProgram, TheZonePageShowsTheOffsetOfTheTextTyped) {
  Program program("EST5EDT");
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
  program.pane().Keys({"F3"});
  ASSERT_TRUE(program.pane().WaitForText("Your time zone: -0400")) << Context(program);

  struct Row {
    const char* name;
    const char* tz;
    const char* shown;
    // As a default member initializer it takes the place where the row is written, so a failure
    // names the row's own line and not the loop's.
    std::source_location at = std::source_location::current();
  };
  // Each row expects a text other than the one already showing, beginning with -0400 from the
  // start, so a wait cannot succeed on the previous row's result. The last row also shows that the
  // page recovers from an invalid text.
  const Row rows[] = {
      {"east of Greenwich in summer time", CentralEurope, "Your time zone: +0200"},
      {"a text of another system's form", "CET-1CEST,M3.5.0,M10.5.0/3", "Invalid TZ setting"},
      {"west of Greenwich with the default rules", "EST5EDT", "Your time zone: -0400"},
  };
  for (const Row& row : rows) {
    // To the start, then delete to the end: this empties the field wherever the last row left the
    // cursor.
    program.pane().Keys({"C-a", "C-k"});
    program.pane().Type(row.tz);
    EXPECT_TRUE(program.pane().WaitForText(row.shown)) << row.name << " at line " << row.at.line() << Context(program);
  }
}

TEST(TerminalProgram, AFieldOpensAtTheStartOfItsText) {
  Program program(CentralEurope);
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
  program.pane().Keys({"F3"});
  // The field holds 36 of the text's 40 characters: its front shows, with the cursor on it.
  ASSERT_TRUE(program.pane().WaitForText("TZ = CET-1CEST,3,-1,0,7200,10,-1,0,10")) << Context(program);
  // The first 36 characters end with the comma after 10800, so this text cannot be whole on the
  // screen until the field scrolls.
  EXPECT_EQ(program.pane().Screen().find("10800,3600"), std::string::npos) << Context(program);
  program.pane().Keys({"End"});
  EXPECT_TRUE(program.pane().WaitForText("10800,3600")) << "End shows the rest" << Context(program);
}

TEST(TerminalProgram, PageKeysTurnTheNotebook) {
  Program program("EST5EDT");
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
  struct Row {
    const char* key;
    const char* tab;
    const char* onPage;
  };
  // The rows build on one another: each key acts on the page the row before left on top. The
  // second C-NPage in a row goes from the last page round to the first.
  const Row rows[] = {
      {"F3", "[Time zone]", "TZ = EST5EDT"}, {"F4", "[About]", "Version 0.1"},
      {"C-PPage", "[Time zone]", "TZ = "},   {"C-NPage", "[About]", "Version 0.1"},
      {"C-NPage", "[Clock]", "Set clock"},   {"M-2", "[Time zone]", "TZ = "},
      {"F2", "[Clock]", "Set clock"},
  };
  for (const Row& row : rows) {
    program.pane().Keys({row.key});
    // Both texts must be in the same capture, so a screen with the new tab but still the old page
    // does not pass.
    EXPECT_TRUE(program.pane().WaitFor([&](const std::string& screen) {
      return screen.find(row.tab) != std::string::npos && screen.find(row.onPage) != std::string::npos;
    })) << row.key << Context(program);
  }
}

// Starts the program at 10:30, opens the clock-setting dialog from the clock page and types
// 07 over its hour.
void TypeSevenAsTheHour(Program& program) {
  // The assertions here return from this helper alone, so its callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("10:30 and")) << Context(program);
  // The first Tab lands in the date format; the button comes after the time format.
  program.pane().Keys({"F2", "Tab", "Tab", "Enter"});
  ASSERT_TRUE(program.pane().WaitForText("Set date and time")) << Context(program);
  // Day, month, year, then the hour.
  program.pane().Keys({"Tab", "Tab", "Tab", "C-k"});
  program.pane().Type("07");
}

TEST(TerminalProgram, TheClockSettingDialogSetsTheHourShownOnTheClockPage) {
  Program program("EST5EDT");
  ASSERT_NO_FATAL_FAILURE(TypeSevenAsTheHour(program));
  // After the minutes, seconds and the two radio buttons, OK.
  program.pane().Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
  // The title must be gone too, so that the time found is the page's and the dialog is known to
  // have closed.
  EXPECT_TRUE(program.pane().WaitFor([](const std::string& screen) {
    return screen.find("Set date and time") == std::string::npos && screen.find("07:3") != std::string::npos;
  })) << Context(program);
}

TEST(TerminalProgram, TheTwelveHourButtonShowsAmOrPmAndTheFocusOnIt) {
  Program program("EST5EDT");
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("10:30 and")) << Context(program);
  program.pane().Keys({"F2", "Tab", "Tab", "Enter"});
  ASSERT_TRUE(program.pane().WaitForText("Set date and time")) << Context(program);
  // Past the six fields to 12h, chosen; then back to the button that came with it.
  program.pane().Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Space"});
  ASSERT_TRUE(program.pane().WaitForText("[AM]")) << "10:30 is before noon" << Context(program);
  program.pane().Keys({"BTab"});
  // The colour may change a moment after the key, so the style is polled. StyleOf can give
  // nothing, hence the test of style before its background is read.
  EXPECT_TRUE(Eventually([&] {
    std::optional<Pane::Style> style = program.pane().StyleOf("[AM]");
    return style && style->bg == 4;
  })) << "the focus is on it" << Context(program);
  program.pane().Keys({"Space"});
  EXPECT_TRUE(program.pane().WaitForText("[PM]")) << Context(program);
}

TEST(TerminalProgram, AButtonHoldsItsWholeText) {
  Program program("EST5EDT");
  // Stored before the run, so the program starts in Swedish. The brackets are part of the text
  // awaited, so a label cut short would fail.
  program.Store("$SYS", "language", "sv");
  program.Run();
  EXPECT_TRUE(program.pane().WaitForText("[Ställ klockan...]")) << Context(program);
}

TEST(TerminalProgram, EscapeLeavesTheClockAsItWas) {
  Program program("EST5EDT");
  ASSERT_NO_FATAL_FAILURE(TypeSevenAsTheHour(program));
  program.pane().Keys({"Escape"});
  EXPECT_TRUE(program.pane().WaitFor([](const std::string& screen) {
    return screen.find("Set date and time") == std::string::npos && screen.find("10:3") != std::string::npos;
  })) << Context(program);
  // Checked after the wait above has seen the dialog close; before that an absent 07:3 would prove
  // nothing about Escape.
  EXPECT_EQ(program.pane().Screen().find("07:3"), std::string::npos) << Context(program);
}

TEST(TerminalProgram, TheFontListGivesThePageAFontThatTheSettingsKeep) {
  Program program("EST5EDT");
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
  program.pane().Keys({"F3", "F6"});
  ASSERT_TRUE(program.pane().WaitForText("* 8.Helv")) << "the page's font is marked" << Context(program);
  program.pane().Keys({"Down", "Down", "Enter"});
  // Waits for the list to close, so that the next F6 opens it afresh and the mark seen is the new
  // one.
  ASSERT_TRUE(program.pane().WaitFor([](const std::string& screen) { return screen.find("8.Helv") == std::string::npos; }))
      << Context(program);
  program.pane().Keys({"F6"});
  ASSERT_TRUE(program.pane().WaitForText("* 10.Helvetica")) << "the new font is the page's" << Context(program);
  program.pane().Keys({"Escape", "F10"});
  ASSERT_TRUE(program.pane().WaitForExit()) << Context(program);
  // Read after the exit, so the value is what the closed program left in the file.
  EXPECT_EQ(program.Setting("Font", "MainDlg"), "10.Helvetica");
}

TEST(TerminalProgram, ABoldFontFromTheListShowsOnEveryPageDespiteTheirTemplateFaces) {
  Program program("EST5EDT");
  program.Run();
  ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
  // 12.Helvetica.Bold, five below 8.Helv.
  program.pane().Keys({"F6", "Down", "Down", "Down", "Down", "Down", "Enter"});
  EXPECT_TRUE(Eventually([&] {
    std::optional<Pane::Style> style = program.pane().StyleOf("Formats");
    return style && style->bold && !style->italic;
  })) << Context(program);
  program.pane().Keys({"F3"});
  EXPECT_TRUE(Eventually([&] {
    std::optional<Pane::Style> style = program.pane().StyleOf("Your time zone");
    return style && style->bold;
  })) << "the page font reaches all pages" << Context(program);
  // A single look is enough, as the page's text was already found bold. The tab must be found
  // before its style is read.
  std::optional<Pane::Style> tab = program.pane().StyleOf("About");
  ASSERT_TRUE(tab);
  EXPECT_FALSE(tab->bold) << "the tabs keep their own font";
}

TEST(TerminalProgram, ClosingWithTheKeyWritesTheSettingsAndConfigSys) {
  // Each key gets a fresh Program, so the second pass cannot pass on files written by the first.
  for (const char* key : {"F10", "C-q"}) {
    SCOPED_TRACE(key);
    Program program("EST5EDT");
    program.Run();
    ASSERT_TRUE(program.pane().WaitForText("[Clock]")) << Context(program);
    // C-k alone empties the field here, because a field opens with the cursor at the start of its
    // text.
    program.pane().Keys({"F3", "C-k"});
    program.pane().Type(CentralEurope);
    // The offset shows that the whole text has been taken in before the closing key is sent.
    ASSERT_TRUE(program.pane().WaitForText("Your time zone: +0200")) << Context(program);
    program.pane().Keys({key});
    ASSERT_TRUE(program.pane().WaitForExit()) << Context(program);
    EXPECT_EQ(program.pane().ExitStatus(), 0);

    // The line end is part of the search, so leftovers of the old value after the new one would
    // fail.
    EXPECT_NE(ReadFile(program.dir() / "CONFIG.SYS").find(std::string("SET TZ=") + CentralEurope + "\r\n"),
              std::string::npos)
        << ReadFile(program.dir() / "CONFIG.SYS");
    // The test does not set this format; it is the one behind the "10:30 and" that other tests
    // wait for.
    EXPECT_EQ(program.Setting("$SYS", "timeformat"), "HH:MM and SS seconds");
    // The page on top at the close is the page the next start shows.
    program.Run();
    EXPECT_TRUE(program.pane().WaitForText("[Time zone]")) << Context(program);
    program.pane().Keys({"F10"});
    EXPECT_TRUE(program.pane().WaitForExit());
  }
}

}  // namespace
}  // namespace terminaltest
