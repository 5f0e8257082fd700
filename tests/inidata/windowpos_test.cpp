// Window positions stored in the settings file and restored into a new window.
#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "platform/inidata/inidata.h"
#include "platform/pm/pm.h"
#include "resources/ids.h"
#include "tests/inidata/scratch.h"

namespace {

// A window's place as the tests compare it. x and y are the lower left corner, with y growing
// upwards, so a negative y lies below the desktop.
struct Placement {
  LONG x, y, cx, cy;
  bool maximised;
  bool operator==(const Placement&) const = default;
};

// Lets a failed comparison print readable values, for example "300,200 400x250 max".
std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << p.x << "," << p.y << " " << p.cx << "x" << p.cy << (p.maximised ? " max" : "");
}

// Gives each test its own window system session and an empty scratch directory; file_ is just a
// path until a test writes to it.
class WindowPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    WinCreateMsgQueue(hab_, 0);
  }
  void TearDown() override { WinTerminate(hab_); }

  // A fresh clock-setting dialog at a known place.
  HWND NewWindow() {
    // The starting place, 10,20 at 150x100, matches no stored place in the tests, so a window that
    // was never moved cannot pass for a restored one.
    HWND window = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE,
                             resources::EditDlg, nullptr);
    WinSetWindowPos(window, NULLHANDLE, 10, 20, 150, 100, SWP_MOVE | SWP_SIZE);
    return window;
  }
  static Placement Where(HWND window) {
    SWP swp;
    WinQueryWindowPos(window, &swp);
    // The maximised state is one bit among the flags, so it is masked out and turned into a bool.
    return {swp.x, swp.y, swp.cx, swp.cy, (swp.fl & SWP_MAXIMIZE) != 0};
  }

  HAB hab_ = 0;
  // Must stay declared before file_, whose initialiser calls it; members are initialised in the
  // order of their declaration.
  ScratchDir dir_;
  std::string file_ = dir_.File("Velmora.INI");
};

// The desktop is the window system's default, 1024 x 768 pixels.
TEST_F(WindowPosition, NewWindowTakesTheStoredPlaceFittedToTheScreen) {
  struct Case {
    const char* name;
    Placement stored;
    Placement restoredTo;  // after an SWP_RESTORE of the new window
  };
  // Size is cut to the screen first, then the corner is moved in. At 900,700 with 400x250 the
  // right edge would be 1300 and the top 950, so the corner becomes 1024 - 400 = 624 and 768 - 250
  // = 518. A 1600x900 window shrinks to 1024x768, which leaves 0,0 as its only corner.
  const Case cases[] = {
      {"ordinary window", {300, 200, 400, 250, false}, {300, 200, 400, 250, false}},
      {"left of and below the desktop", {-40, -12, 400, 250, false}, {0, 0, 400, 250, false}},
      {"past the right and top edges", {900, 700, 400, 250, false}, {624, 518, 400, 250, false}},
      {"wholly off the screen", {5000, -3000, 400, 250, false}, {624, 0, 400, 250, false}},
      {"larger than the screen", {-100, 50, 1600, 900, false}, {0, 0, 1024, 768, false}},
      {"maximised, returning to its place", {300, 200, 400, 250, true},
       {300, 200, 400, 250, false}},
      {"maximised, returning to a place off the screen", {1000, 200, 400, 250, true},
       {624, 200, 400, 250, false}},
  };
  auto check = [&](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    HWND before = NewWindow();
    WinSetWindowPos(before, NULLHANDLE, row.stored.x, row.stored.y, row.stored.cx, row.stored.cy,
                    SWP_MOVE | SWP_SIZE);
    // Maximising comes after the move, so that the window has an ordinary place to return to; that
    // place must be stored along with the maximised state.
    if (row.stored.maximised) WinSetWindowPos(before, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
    // Has to be read before the window is destroyed below.
    Placement shown = Where(before);
    INIData_StoreWindowPosition(before, file_.c_str(), "EditDlg");
    WinDestroyWindow(before);

    HWND after = NewWindow();
    INIData_SetInitialWindowPosition(after, file_.c_str(), "EditDlg");
    // A maximised window must come back looking as it did when stored, while an ordinary one is
    // already at its fitted place.
    EXPECT_EQ(Where(after), row.stored.maximised ? shown : row.restoredTo);
    // For a maximised window this brings out the place it returns to, such as x 1000 fitted to
    // 624. An ordinary window must stay where it is.
    WinSetWindowPos(after, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
    EXPECT_EQ(Where(after), row.restoredTo);
    WinDestroyWindow(after);
  };
  for (const auto& row : cases) check(row);
}

// Reads the record back with the general text call. The key is stored as MainDlg and asked for as
// maindlg, so the lookup must ignore letter case; the final 0 in the text means not maximised.
TEST_F(WindowPosition, IsAnOrdinaryTextValue) {
  HWND window = NewWindow();
  WinSetWindowPos(window, NULLHANDLE, 211, 14, 516, 238, SWP_MOVE | SWP_SIZE);
  INIData_StoreWindowPosition(window, file_.c_str(), "MainDlg");
  HINI ini = INIData_OpenINIFile(file_.c_str());
  char text[64] = "";
  EXPECT_TRUE(INIData_INIGetString(ini, "WindowPosition", "maindlg", text, sizeof text));
  EXPECT_STREQ(text, "211 14 516 238 0");
  INIData_CloseINIFile(ini);
}

TEST_F(WindowPosition, WithoutAUsableRecordTheWindowStaysPut) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the rows capture nothing; each
    // gets the path of its own row's file.
    void (*prepare)(const std::string& file);
  };
  const Case cases[] = {
      {"no settings file", [](const std::string&) {}},
      {"no record under the key",
       [](const std::string& file) {
         HINI ini = INIData_CreateINIFile(file.c_str());
         // A sound record, but under MainDlg, while the check asks for EditDlg: another window's
         // record must not be used.
         INIData_INIPutString(ini, "WindowPosition", "MainDlg", "1 2 3 4 0", 64);
         INIData_CloseINIFile(ini);
       }},
      {"record that is not a position",
       [](const std::string& file) {
         HINI ini = INIData_CreateINIFile(file.c_str());
         // Four of the five fields are good numbers, so this also shows that a partly readable
         // record is not applied in part.
         INIData_INIPutString(ini, "WindowPosition", "EditDlg", "300 200 wide 250 0", 64);
         INIData_CloseINIFile(ini);
       }},
      {"file that is not a settings file",
       [](const std::string& file) { WriteBytes(file, "EditDlg=1 2 3 4 0\n"); }},
  };
  auto check = [&](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    // A new directory per row instead of the fixture's, so the first row really starts without a
    // file.
    ScratchDir dir;
    std::string file = dir.File("Velmora.INI");
    row.prepare(file);
    HWND window = NewWindow();
    INIData_SetInitialWindowPosition(window, file.c_str(), "EditDlg");
    // These are the numbers NewWindow sets, so any move or change of size shows up here.
    EXPECT_EQ(Where(window), (Placement{10, 20, 150, 100, false}));
    WinDestroyWindow(window);
  };
  for (const auto& row : cases) check(row);
}

// Storing must not turn a file of another kind into a settings file; the bytes are compared to
// show that nothing was replaced or appended.
TEST_F(WindowPosition, StoringLeavesAForeignFileAlone) {
  WriteBytes(file_, "EditDlg=1 2 3 4 0\n");
  HWND window = NewWindow();
  INIData_StoreWindowPosition(window, file_.c_str(), "EditDlg");
  EXPECT_EQ(ReadBytes(file_), "EditDlg=1 2 3 4 0\n");
  WinDestroyWindow(window);
}

}  // namespace
