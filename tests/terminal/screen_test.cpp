// The terminal driver on a dialog program of its own, run in a tmux pane: what it shows, and
// what the window procedures hear when keys and mouse clicks arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <vector>

#include "tests/terminal/tmux.h"

namespace terminaltest {
namespace {

// A key by tmux's name, or text typed as it stands.
struct Step {
  // Key and Text read only value; Resize reads only columns and rows.
  enum Kind { Key, Text, Resize };
  Kind kind = Key;
  std::string value;
  int columns = 0;
  int rows = 0;
};
Step K(std::string key) { return {Step::Key, std::move(key)}; }
// Text goes out literally, so T("Tab") types three letters where K("Tab") presses one key.
Step T(std::string text) { return {Step::Text, std::move(text)}; }
Step R(int columns, int rows) { return {Step::Resize, "", columns, rows}; }

// A press of the left mouse button at a cell, in the xterm form the pane's terminal reports.
Step Click(int row, int col) {
  // The space after M is button code 0 plus 32. Cells count from 0 here but from 1 in the report,
  // which also adds 32, hence 33, and the column goes first: Click(7, 30) sends byte 63 and then
  // byte 40. Columns up to 94 keep the byte within ASCII.
  return T(std::string("\x1b[M ") + static_cast<char>(col + 33) + static_cast<char>(row + 33));
}

// Empty lines are kept, so an index into the result is also a screen row; a newline at the very
// end adds no extra line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so "CHANGE 102 abcdefgh" is not found in "CHANGE 102 abcdefghi". The
// position in the log does not matter.
bool HasLine(const std::string& log, const std::string& line) {
  for (const std::string& l : Lines(log)) {
    if (l == line) return true;
  }
  return false;
}

class Probe {
 public:
  // The probe gets the log's path as its argument. Using dir_ here is sound because it is declared
  // before pane_ and so is already built.
  explicit Probe(std::vector<std::pair<std::string, std::string>> environment = {})
      : pane_({.command = {TERMINAL_PROBE, (dir_.path() / "log").string()},
               .directory = dir_.path(),
               .environment = std::move(environment)}) {}

  Pane& pane() { return pane_; }
  std::string Log() const { return ReadFile(dir_.path() / "log"); }
  // Waits for the log and then for the title on the screen, each with its own timeout. Steps sent
  // before both have appeared could reach a program that is not yet listening.
  bool Ready() const {
    return Eventually([&] { return HasLine(Log(), "READY"); }) && pane_.WaitForText("Probe");
  }
  // Returns once tmux has taken the steps, not once the program has acted on them. Callers
  // therefore wait for a log line, a text or a style before they judge the result.
  void Run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.kind == Step::Key) pane_.Keys({step.value});
      if (step.kind == Step::Text) pane_.Type(step.value);
      if (step.kind == Step::Resize) pane_.Resize(step.columns, step.rows);
    }
  }
  // The log is never emptied during a run, so a line written before the latest steps counts too.
  bool Logged(const std::string& line) const {
    return Eventually([&] { return HasLine(Log(), line); });
  }

 private:
  // Must stay declared before pane_: members are destroyed in reverse, so the pane ends its
  // command first and the folder is removed after it.
  TempDir dir_;
  Pane pane_;
};

struct ScreenCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> logged;  // lines the procedures wrote, waited for in order
  std::vector<std::string> shown;   // texts on the screen afterwards
  // Whole lines that must be absent once everything in logged and shown has been waited for.
  std::vector<std::string> notLogged = {};
  std::optional<bool> bell = {};  // whether the terminal's bell rang, when it matters
  // In an aggregate this default is evaluated where the case is written, so a failure names the
  // case's own place in the table.
  std::source_location at = std::source_location::current();
};

// Each case gets a new probe, with an empty log and a fresh screen. A failed ASSERT leaves only
// this function, and the caller's loop goes on with the next case.
void Check(const ScreenCase& c) {
  SCOPED_TRACE(std::string(c.name) + " at " + c.at.file_name() + ":" + std::to_string(c.at.line()));
  Probe probe;
  ASSERT_TRUE(probe.pane().Started());
  ASSERT_TRUE(probe.Ready()) << probe.Log() << probe.pane().Screen();
  probe.Run(c.steps);
  // Each line is waited for in turn, but nothing compares their order in the log.
  for (const std::string& line : c.logged) EXPECT_TRUE(probe.Logged(line)) << line << "\n" << probe.Log();
  for (const std::string& text : c.shown) {
    EXPECT_TRUE(probe.pane().WaitForText(text)) << text << "\n" << probe.pane().Screen();
  }
  // Looked up once without waiting, so this has to follow the waits above: only then has the
  // program had the chance to write the unwanted line.
  for (const std::string& line : c.notLogged) EXPECT_FALSE(HasLine(probe.Log(), line)) << line;
  if (c.bell) {
    EXPECT_EQ(probe.pane().BellRang(), *c.bell);
  }
}

TEST(TerminalScreen, ShowsTheWindowsAndReportsWhatTheUserDid) {
  // Panes are 100 by 30 until a step resizes them. From the start one Tab reaches field 102, two
  // button 103, three button 104 and four radio button 106. In the limit case ten letters are
  // typed and eight stay, "abcdefgh"; three Lefts put the cursor between e and f, BSpace removes
  // e, and Home with DC removes a, leaving "bcdfgh".
  const ScreenCase cases[] = {
      {"the frame, its title, the tabs, texts and controls",
       {},
       {},
       {"Probe ✓", "[Fïrst]  Second", "Grüße 時計", "[ Press  ]", "┌ Choice", "( ) One", "( ) Two", "Dialog",
        "F10/C-Q quit"},
       {},
       false},
      {"a narrow terminal shows the short help line", {R(80, 24)}, {}, {"Esc close  F10 quit"}},
      {"typed text is edited at the cursor and cut at the limit",
       {K("Tab"), T("abcdefghij"), K("Left"), K("Left"), K("Left"), K("BSpace"), K("Home"), K("DC")},
       {"CHANGE 102 abcdefgh", "CHANGE 102 abcdfgh", "CHANGE 102 bcdfgh"},
       {"bcdfgh"},
       {"CHANGE 102 abcdefghi"},
       true},
      {"accented and wide characters are typed whole",
       {K("F3"), K("C-k"), T("ü時")},
       {"CHANGE 202 ", "CHANGE 202 ü", "CHANGE 202 ü時"},
       {"   ü時 "}},
      {"enter presses the focused button", {K("Tab"), K("Tab"), K("Enter")}, {"COMMAND 103"}, {}},
      {"enter in a field presses the default button", {K("Tab"), K("Enter")}, {"COMMAND 103"}, {}},
      {"enter on another button presses that one", {K("Tab"), K("Tab"), K("Tab"), K("Enter")}, {"COMMAND 104"}, {}},
      {"space chooses the focused radio button",
       {K("Tab"), K("Tab"), K("Tab"), K("Tab"), K("Space")},
       {"CONTROL 106 1"},
       {"(•) One", "( ) Two"}},
      {"f3 turns to the second page and the focus follows",
       {K("F3")},
       {"CONTROL 202 1"},
       {" Fïrst  [Second]", "Second page", "два"}},
      {"ctrl-pagedown turns the page", {K("C-NPage")}, {}, {"[Second]"}},
      {"alt-2 turns the page", {K("M-2")}, {}, {"[Second]"}},
      {"shift-tab wraps round to the last control; escape closes its dialog",
       {K("Tab"), K("BTab"), K("Enter"), K("Escape")},
       {"COMMAND 108", "DIALOG 2"},
       {}},
      {"a message box answers with the button chosen",
       {K("Tab"), K("Tab"), K("Tab"), K("Enter"), K("Tab"), K("Enter")},
       {"COMMAND 104", "BOX 2"},
       {}},
      {"f6 gives the page a font", {K("F6"), K("Down"), K("Enter")}, {"FONT 2 9.WarpSans"}, {}},
      {"f10 closes the main window", {K("F10")}, {"CLOSE", "END"}, {}},
      {"ctrl-q closes the main window", {K("C-q")}, {"CLOSE", "END"}, {}},
      {"a click on a tab turns to its page", {Click(7, 30)}, {}, {"[Second]"}},
      {"a click chooses a radio button", {Click(18, 26)}, {"CONTROL 107 1"}, {"(•) Two"}},
      {"a smaller terminal shows the frame again in its middle", {R(70, 20)}, {}, {"    ┌──"}},
  };
  for (const ScreenCase& c : cases) Check(c);
}

// Used in failure messages: foreground 7 on background 4 in bold reads "fg 7 bg 4 bold", and -1
// stands for the terminal's own colour.
std::string Describe(const std::optional<Pane::Style>& style) {
  if (!style) return "not shown";
  return "fg " + std::to_string(style->fg) + " bg " + std::to_string(style->bg) + (style->bold ? " bold" : "") +
         (style->italic ? " italic" : "") + (style->underline ? " underline" : "") + (style->reverse ? " reverse" : "");
}

// Bold black on grey shows as dark grey on grey in many terminals: the focused control and the
// page on top have looks of their own, in colour terminals and in one without colours.
TEST(TerminalScreen, TheFocusAndTheTopPageAreUnmistakableInEveryColourDepth) {
  using Style = Pane::Style;
  struct Row {
    const char* name;
    const char* term;
    Style focus;  // a focused button
    Style topTab;
    std::source_location at = std::source_location::current();
  };
  // Fields left out keep their defaults, and styles are compared whole: the row without colours
  // thus demands that both colours stay -1.
  const Row rows[] = {
      {"256 colours", "tmux-256color", {.fg = 7, .bg = 4, .bold = true}, {.fg = 7, .bg = 0, .bold = true}},
      {"8 colours", "screen", {.fg = 7, .bg = 4, .bold = true}, {.fg = 7, .bg = 0, .bold = true}},
      {"no colours", "vt100", {.reverse = true}, {.reverse = true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " at line " + std::to_string(row.at.line()));
    // TERM is set by env inside the pane, so it replaces the value tmux gives for this program
    // alone.
    Probe probe(std::vector<std::pair<std::string, std::string>>{{"TERM", row.term}});
    ASSERT_TRUE(probe.Ready()) << probe.pane().Screen();
    // An empty optional equals no Style, so a tab that is not shown fails here as well.
    EXPECT_EQ(probe.pane().StyleOf("[Fïrst]"), row.topTab) << Describe(probe.pane().StyleOf("[Fïrst]"));
    const std::optional<Style> otherTab = probe.pane().StyleOf("Second");
    // Stops the test before the dereference below if the text is missing.
    ASSERT_TRUE(otherTab) << "another tab is shown";
    EXPECT_NE(*otherTab, row.topTab) << "another tab";
    // The default button is bold besides.
    Style defaultFocus = row.focus;
    // This changes only the row without colours, where reverse becomes reverse and bold; the two
    // colour rows are bold already.
    defaultFocus.bold = true;
    probe.Run({K("Tab"), K("Tab")});
    // Polled, because the keys may still be on their way through the program when Run returns.
    EXPECT_TRUE(Eventually([&] { return probe.pane().StyleOf("[ Press  ]") == defaultFocus; }))
        << "the focused default button: " << Describe(probe.pane().StyleOf("[ Press  ]"));
    // A missing button would pass this comparison too; the wait for the same text further down
    // shows that it is there.
    EXPECT_NE(probe.pane().StyleOf("[  Box   ]"), row.focus) << "a button without the focus";
    probe.Run({K("Tab")});
    EXPECT_TRUE(Eventually([&] { return probe.pane().StyleOf("[  Box   ]") == row.focus; }))
        << "the focus moved on: " << Describe(probe.pane().StyleOf("[  Box   ]"));
    EXPECT_NE(probe.pane().StyleOf("[ Press  ]"), defaultFocus) << "the default button without the focus";
  }
}

// The list: 8.Helv, 9.WarpSans, 10.Helvetica, 12.Helvetica, 14.Helvetica, 12.Helvetica.Bold,
// 12.Helvetica.Italic, 12.Helvetica.Bold.Italic, 10.Courier, 10.Courier.Underscore and
// 12.Times New Roman.
TEST(TerminalScreen, AFontFromTheListShowsItsWeightSlantAndUnderlineOnThePage) {
  struct Row {
    const char* name;
    // Counted from 0, so 5 is 12.Helvetica.Bold.
    int index;  // in the list
    const char* font;
    bool bold, italic, underline;
    std::source_location at = std::source_location::current();
  };
  // Has to match the number of fonts in the list, since the count of Down keys below wraps round
  // at it.
  constexpr int ListLength = 11;
  const Row rows[] = {
      {"bold", 5, "12.Helvetica.Bold", true, false, false},
      {"bold italic", 7, "12.Helvetica.Bold.Italic", true, true, false},
      {"underlined", 9, "10.Courier.Underscore", false, false, true},
      {"plain again", 2, "10.Helvetica", false, false, false},
  };
  // One probe serves all rows, so each row starts from the font the row before it chose, and their
  // order matters.
  Probe probe;
  ASSERT_TRUE(probe.Ready());
  int marked = 0;  // the list opens on the page's font, 8.Helv at first
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " at line " + std::to_string(row.at.line()));
    probe.Run({K("F6")});
    // The Down keys must not be sent before the list is open, or they would go to the page.
    ASSERT_TRUE(probe.pane().WaitForText("face and size are kept for the desktop")) << probe.pane().Screen();
    // Relies on Down wrapping from the last font to the first. From 9 to 2 it takes (2 - 9 + 11) %
    // 11 = 4 presses: 10, 0, 1, 2. Adding the length keeps the remainder from being negative.
    for (int i = 0; i < (row.index - marked + ListLength) % ListLength; ++i) probe.Run({K("Down")});
    probe.Run({K("Enter")});
    marked = row.index;
    ASSERT_TRUE(probe.Logged(std::string("FONT 2 ") + row.font)) << probe.Log();
    // The log line may come before the page is painted anew, so the look is polled. Colours are
    // left out of the comparison; the last row shows that the attributes go away again.
    EXPECT_TRUE(Eventually([&] {
      std::optional<Pane::Style> style = probe.pane().StyleOf("Grüße");
      return style && style->bold == row.bold && style->italic == row.italic && style->underline == row.underline;
    })) << Describe(probe.pane().StyleOf("Grüße"));
  }
}

TEST(TerminalScreen, TheCursorStandsInTheFocusedFieldWhereTheNextCharacterGoes) {
  Probe probe;
  ASSERT_TRUE(probe.Ready());
  // Left moves back over d, so the cursor should stand on d, behind the wide character.
  probe.Run({K("Tab"), T("abc時d"), K("Left")});
  ASSERT_TRUE(probe.Logged("CHANGE 102 abc時d"));
  ASSERT_TRUE(probe.pane().WaitForText("abc時d"));
  std::vector<std::string> lines = Lines(probe.pane().Screen());
  auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("abc時d") != std::string::npos; });
  ASSERT_NE(row, lines.end());
  // Columns before the text are single-width frame and blank cells: one per character.
  std::string before = row->substr(0, row->find("abc時d"));
  int column = 0;
  // Counts the bytes that do not continue a UTF-8 character: a frame line and a blank are four
  // bytes but two columns.
  for (unsigned char c : before) column += (c & 0xC0) != 0x80;
  Pane::Cursor cursor = probe.pane().CursorAt();
  EXPECT_TRUE(cursor.shown);
  EXPECT_EQ(cursor.row, row - lines.begin());
  EXPECT_EQ(cursor.column, column + 5) << "after a, b, c and the two columns of 時";
  probe.Run({K("Tab")});
  EXPECT_TRUE(Eventually([&] { return !probe.pane().CursorAt().shown; })) << "no cursor on a button";
}

TEST(TerminalScreen, DiagnosticsOnTheTextScreenStayOffTheDriversScreen) {
  Probe probe;
  ASSERT_TRUE(probe.Ready());
  probe.Run({K("Tab"), K("Tab"), K("Enter"), K("F3")});
  // The absence of the text proves something only after the log has its VIO line and the second
  // page has been drawn, so both are waited for first.
  ASSERT_TRUE(probe.Logged("VIO"));
  ASSERT_TRUE(probe.pane().WaitForText("Second page"));
  EXPECT_EQ(probe.pane().Screen().find("VIO-LINE"), std::string::npos) << probe.pane().Screen();
}

TEST(TerminalScreen, EscapeLeavesTheMainWindowOpenAndTheTerminalIsGivenBack) {
  Probe probe;
  ASSERT_TRUE(probe.Ready());
  // The button pressed after Escape shows that the window still takes keys. As its COMMAND line
  // comes after Escape was handled, the missing CLOSE can be judged at once.
  probe.Run({K("Escape"), K("Tab"), K("Tab"), K("Enter")});
  ASSERT_TRUE(probe.Logged("COMMAND 103"));
  EXPECT_FALSE(HasLine(probe.Log(), "CLOSE"));
  probe.Run({K("C-q")});
  ASSERT_TRUE(probe.pane().WaitForExit());
  EXPECT_EQ(probe.pane().ExitStatus(), 0);
  // The pane outlives its command, so its screen can still be read after the exit.
  EXPECT_TRUE(probe.pane().WaitFor([](const std::string& screen) { return screen.find("Probe") == std::string::npos; }))
      << "the program's screen is gone once it ends\n" << probe.pane().Screen();
}

// A command still at work after its hang-up (as the program is, writing its settings) ends
// before the pane is gone, so that its folder can be removed after it.
TEST(TerminalPane, EndingThePaneWaitsForItsCommand) {
  // Declared outside the inner block so that the folder is still there to be read once the pane is
  // destroyed.
  TempDir dir;
  {
    // On the hang-up the shell sleeps a second before it writes its file, which gives a destructor
    // that did not wait time to return too early. The short sleeps in the loop let the trap run
    // soon.
    Pane pane({.command = {"sh", "-c", "trap 'sleep 1; echo done > late; exit' HUP; echo ready; "
                                       "while :; do sleep 0.1; done"},
               .directory = dir.path(),
               .environment = {}});
    ASSERT_TRUE(pane.Started());
    // "ready" is printed after the trap is set, so the hang-up cannot arrive before it.
    ASSERT_TRUE(pane.WaitForText("ready"));
  }
  // Read once without polling: the file must be complete the moment the destructor returns.
  EXPECT_EQ(ReadFile(dir.path() / "late"), "done\n") << "the command had ended";
}

}  // namespace
}  // namespace terminaltest
