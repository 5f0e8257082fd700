// One settings file used by every display in turn: the main window's position that one display
// stores is the one the next display opens with, in the same pixels, fitted to its screen.
// Each run is the real program in a temporary directory: headless, Qt offscreen (through its
// screenshot tour, which photographs the main window and closes it) and the terminal in a
// tmux pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drivers/terminal/cells.h"
#include "platform/inidata/windowrecord.h"
#include "tests/common/png.h"
#include "tests/common/run.h"
#include "tests/terminal/tmux.h"

namespace terminaltest {
namespace {

constexpr char Velmora[] = VELMORA_BIN_DIR "/velmora";

using testsupport::ProgramRun;

enum class Display { Headless, Qt, Terminal };

const char* Name(Display display) {
  switch (display) {
    case Display::Headless: return "headless";
    case Display::Qt: return "qt";
    case Display::Terminal: return "terminal";
  }
  return "?";
}

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Each display's screen in pixels: the headless driver's fixed one, the one Qt's offscreen
// platform has, and a 100 x 30 pane less the help line and the frame around the window.
constexpr int PaneColumns = 100, PaneRows = 30;
Size Screen(Display display) {
  switch (display) {
    case Display::Headless: return {1920, 1080};
    case Display::Qt: return {800, 800};
    case Display::Terminal:
      return {(PaneColumns - 2) * terminaldriver::PixelsPerColumn, (PaneRows - 3) * terminaldriver::PixelsPerRow};
  }
  return {};
}

struct Rect {
  int x = 0, y = 0, cx = 0, cy = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << " " << r.y << " " << r.cx << " " << r.cy;
}

// The rule the displays share (its own cases are in tests/inidata/windowrecord_test.cpp).
Rect Fitted(const Rect& r, Size screen) {
  const inidata::WindowRecord fitted =
      inidata::FitOnScreen({r.x, r.y, r.cx, r.cy, false}, screen.cx, screen.cy);
  return {fitted.x, fitted.y, fitted.cx, fitted.cy};
}

class Folder {
 public:
  std::optional<Rect> Stored() const {
    std::istringstream in(Settings({"get", "WindowPosition", "MainDlg"}).out);
    Rect r;
    int maximised = 0;
    if (!(in >> r.x >> r.y >> r.cx >> r.cy >> maximised)) return std::nullopt;
    return r;
  }
  void Store(const std::string& position) const {
    const ProgramRun set = Settings({"set", "WindowPosition", "MainDlg", position});
    ASSERT_EQ(set.status, 0) << set.err;
  }

  // Runs the program on `display` until it closes by itself or is closed, and gives the size
  // it showed the main window at, in pixels for Qt and in cells for the terminal; nothing for
  // the headless display, which shows nothing.
  std::optional<Size> Run(Display display) const {
    testsupport::RunOptions here;
    here.directory = dir_.path();
    switch (display) {
      case Display::Headless: {
        const ProgramRun run = testsupport::RunVelmora({"--display", "headless"}, here);
        EXPECT_EQ(run.status, 0) << run.err;
        return std::nullopt;
      }
      case Display::Qt: {
        std::filesystem::remove(dir_.path() / "clock-page.png");
        here.environment.push_back({"QT_QPA_PLATFORM", "offscreen"});
        const ProgramRun run = testsupport::RunVelmora({"--display", "qt", "--screenshots", "."}, here);
        EXPECT_EQ(run.status, 0) << run.err;
        const auto [cx, cy] = testsupport::PngSize(ReadFile(dir_.path() / "clock-page.png"));
        if (cx == 0) return std::nullopt;
        return Size{static_cast<int>(cx), static_cast<int>(cy)};
      }
      case Display::Terminal: return RunInPane();
    }
    return std::nullopt;
  }

 private:
  // `velmora settings` on the folder's settings file.
  ProgramRun Settings(std::vector<std::string> args) const {
    args.insert(args.begin(), {"settings", "--file", (dir_.path() / "Velmora.INI").string()});
    return testsupport::RunVelmora(args);
  }

  // The outermost frame on the screen: the first row holding a corner, down to the row
  // whose same column holds the bottom corner; inner columns and rows, without the frame.
  static std::optional<Size> FrameCells(const std::string& screen) {
    std::vector<std::u32string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(terminaldriver::DecodeUtf8(line));
    for (std::size_t top = 0; top < lines.size(); ++top) {
      std::size_t left = lines[top].find(U'┌');
      if (left == std::u32string::npos) continue;
      std::size_t right = lines[top].find(U'┐', left);
      for (std::size_t bottom = top + 1; bottom < lines.size() && right != std::u32string::npos; ++bottom) {
        if (lines[bottom].size() > left && lines[bottom][left] == U'└') {
          return Size{static_cast<int>(right - left) - 1, static_cast<int>(bottom - top) - 1};
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<Size> RunInPane() const {
    Pane pane({.command = {Velmora, "--display", "terminal"},
               .directory = dir_.path(),
               .environment = {{"LANG", "C.UTF-8"}},
               .columns = PaneColumns,
               .rows = PaneRows});
    EXPECT_TRUE(pane.WaitForText("[Clock]")) << pane.Screen();
    std::optional<Size> shown = FrameCells(pane.Screen());
    pane.Keys({"F10"});
    EXPECT_TRUE(pane.WaitForExit()) << pane.Screen();
    return shown;
  }

  TempDir dir_;
};

// The main window's controls in cells: its template in the terminal's character box.
constexpr Size ContentCells{65, 15};

// What a display shows a window of `cx` x `cy` pixels at: the terminal gives a window no
// fewer cells than its controls take (Qt's character box is smaller than a cell).
Size ShownSize(Display display, Size pixels) {
  if (display != Display::Terminal) return pixels;
  return {std::max(terminaldriver::ColumnsOf(pixels.cx), ContentCells.cx),
          std::max(terminaldriver::RowsOf(pixels.cy), ContentCells.cy)};
}

// After a run on `display` that found `stored`: the window was shown at that place fitted to
// the display's screen, and the same pixels were stored back.
void ExpectOpenedFitted(const Folder& folder, Display display, const Rect& stored, const std::optional<Size>& shown) {
  const Rect opened = Fitted(stored, Screen(display));
  if (display != Display::Headless) {
    ASSERT_TRUE(shown) << Name(display) << " showed no window";
    EXPECT_EQ(*shown, ShownSize(display, {opened.cx, opened.cy}));
  }
  EXPECT_EQ(folder.Stored(), opened) << "stored back as opened";
}

struct Pair {
  Display first;
  Display second;
};

class SharedPosition : public ::testing::TestWithParam<Pair> {};

// The first display stores the position of its window, opened from the template; the second
// opens its window there (fitted to its own screen) and stores it back in the same pixels.
TEST_P(SharedPosition, OneDisplaysPositionIsTheNextOnesInTheSamePixels) {
  const Pair pair = GetParam();
  Folder folder;
  folder.Run(pair.first);
  const std::optional<Rect> saved = folder.Stored();
  ASSERT_TRUE(saved) << Name(pair.first) << " stored no position";
  // The template's 258 x 119 dialog units in an 8 x 16 character box; Qt's box is its font's.
  if (pair.first != Display::Qt) {
    EXPECT_EQ((Size{saved->cx, saved->cy}), (Size{516, 238}));
  }

  const std::optional<Size> shown = folder.Run(pair.second);
  ExpectOpenedFitted(folder, pair.second, *saved, shown);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, SharedPosition,
    ::testing::Values(Pair{Display::Headless, Display::Qt}, Pair{Display::Headless, Display::Terminal},
                      Pair{Display::Qt, Display::Headless}, Pair{Display::Qt, Display::Terminal},
                      Pair{Display::Terminal, Display::Headless}, Pair{Display::Terminal, Display::Qt}),
    [](const ::testing::TestParamInfo<Pair>& info) {
      return std::string(Name(info.param.first)) + "_then_" + Name(info.param.second);
    });

struct Misfit {
  const char* name;
  Display display;
  const char* stored;
};

class StoredMisfit : public ::testing::TestWithParam<Misfit> {};

// A position larger than the screen, or off it, opens whole on the screen.
TEST_P(StoredMisfit, OpensMovedAndShrunkOntoTheScreen) {
  const Misfit row = GetParam();
  Folder folder;
  folder.Store(row.stored);
  const std::optional<Rect> stored = folder.Stored();
  ASSERT_TRUE(stored);
  EXPECT_NE(Fitted(*stored, Screen(row.display)), *stored) << "the row's position does not fit the screen";
  const std::optional<Size> shown = folder.Run(row.display);
  ExpectOpenedFitted(folder, row.display, *stored, shown);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, StoredMisfit,
    ::testing::Values(Misfit{"headless_oversized", Display::Headless, "-300 200 3000 2000 0"},
                      Misfit{"headless_off_screen", Display::Headless, "5000 -4000 516 238 0"},
                      Misfit{"qt_oversized", Display::Qt, "-300 200 3000 2000 0"},
                      Misfit{"qt_off_screen", Display::Qt, "5000 -4000 516 238 0"},
                      Misfit{"terminal_oversized", Display::Terminal, "-300 200 3000 2000 0"},
                      Misfit{"terminal_off_screen", Display::Terminal, "5000 -4000 516 238 0"}),
    [](const ::testing::TestParamInfo<Misfit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace terminaltest
