// The program's five dialog templates load with every control, id and pixel rectangle.
#include "resources/templates.h"
#include "tests/pm/fixture.h"

namespace pmtest {
namespace {

// Loads the program's dialogs by id through WinLoadDlg on the headless driver and compares the
// windows that come out with what the templates say. The first test walks the template data
// itself, so its expected values come from the table that describes the dialogs; the later tests
// pin literal values such as widths, colours and text limits. Dialogs are loaded without a window
// procedure, and their controls are found with WinWindowFromID and then queried.
class Templates : public WindowSystem {};

// Two pixels per dialog unit each way on the headless driver.
pm::Rect Pixels(SHORT x, SHORT y, SHORT cx, SHORT cy) { return {2 * x, 2 * y, 2 * cx, 2 * cy}; }

// Rectangles are compared in pixels, so every template value is doubled first: a control 60 units
// wide must be 120 pixels wide.
TEST_F(Templates, AllFiveLoadWithTheirControlsAtTheirPlaces) {
  for (ULONG id : {resources::BigFrame, resources::AboutPage, resources::ClockPage, resources::ZonePage,
                   resources::EditDlg}) {
    SCOPED_TRACE(id);
    const pm::DialogTemplate* t = resources::FindDialogTemplate(id);
    // Fatal, because the template is dereferenced in the checks that follow.
    ASSERT_NE(t, nullptr);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, id, nullptr);
    ASSERT_NE(dialog, 0u);
    auto info = pm::QueryWindowInfo(dialog);
    EXPECT_EQ(info->id, id);
    EXPECT_EQ(info->rect, Pixels(t->x, t->y, t->cx, t->cy));
    EXPECT_FALSE(info->visible);
    // The loop below starts from the template's controls, so a surplus child window would go
    // unnoticed without this count.
    ASSERT_EQ(pm::QueryChildren(dialog).size(), t->controls.size());
    for (const pm::ControlTemplate& c : t->controls) {
      SCOPED_TRACE(c.id);
      HWND control = WinWindowFromID(dialog, c.id);
      ASSERT_NE(control, 0u);
      auto ci = pm::QueryWindowInfo(control);
      EXPECT_EQ(ci->windowClass, c.kind);
      EXPECT_EQ(ci->rect, Pixels(c.x, c.y, c.cx, c.cy));
      EXPECT_EQ(ci->text, c.text);
      EXPECT_EQ(ci->style, c.style);
      // OwnFont gives an empty text for a control that has no font of its own, so a null font in
      // the template is compared as "".
      EXPECT_EQ(headless::HeadlessDriver::OwnFont(control), c.font ? c.font : "");
    }
    WinDestroyWindow(dialog);
  }
  // An id that belongs to none of the templates gives a null handle.
  EXPECT_EQ(WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, 4711, nullptr), 0u);
}

TEST_F(Templates, MainWindowNotebookIsFiveHundredPixelsWide) {
  HWND main = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, resources::BigFrame, nullptr);
  HWND notebook = WinWindowFromID(main, resources::notebook);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(notebook, &swp));
  EXPECT_EQ(swp.cx, 500);
  // The division drops the remainder: 2 * 500 = 1000, and 1000 / 13 = 76.
  EXPECT_EQ((2 * swp.cx) / 13, 76);  // the major tab width the main window derives from it
  EXPECT_TRUE(pm::QueryNotebook(notebook));
  EXPECT_EQ(headless::HeadlessDriver::Background(notebook), 0xCCCCCCu);
  EXPECT_EQ(pm::QueryWindowInfo(main)->frameFlags,
            FCF_TITLEBAR | FCF_SYSMENU | FCF_MAXBUTTON | FCF_SIZEBORDER);
}

TEST_F(Templates, PresentationOfSingleControls) {
  struct Row {
    const char* name;
    ULONG dialog;
    ULONG control;
    // An empty value expects the driver to report no colour at all, which differs from reporting
    // black, 0x000000.
    std::optional<ULONG> foreground;
    std::optional<ULONG> background;
    bool visible;
  };
  const Row rows[] = {
      {"error line is red", resources::ZonePage, resources::TZerror, 0xFF0000u, std::nullopt, true},
      {"zone lines are neutral", resources::ZonePage, resources::YTZ, 0x000000u, std::nullopt, true},
      {"setclock is cyan", resources::ClockPage, resources::setclock, std::nullopt, 0x00FFFFu, true},
      {"EditOK is pale grey", resources::EditDlg, resources::EditOK, std::nullopt, 0xCCCCCCu, true},
      {"ampmb starts hidden", resources::EditDlg, resources::ampmb, std::nullopt, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, row.dialog, nullptr);
    HWND control = WinWindowFromID(dialog, row.control);
    EXPECT_EQ(headless::HeadlessDriver::Foreground(control), row.foreground);
    EXPECT_EQ(headless::HeadlessDriver::Background(control), row.background);
    EXPECT_EQ(pm::QueryWindowInfo(control)->visible, row.visible);
    WinDestroyWindow(dialog);
  }
}

TEST_F(Templates, EntryFieldsTakeTheirLimits) {
  struct Row {
    const char* name;
    ULONG dialog;
    ULONG field;
    LONG limit;
  };
  const Row rows[] = {
      {"the zone text", resources::ZonePage, resources::TZ, 256},
      {"a date format", resources::ClockPage, resources::dateformat, 63},
      {"a time format", resources::ClockPage, resources::timeformat, 63},
      {"the language code", resources::ClockPage, resources::language, 32},
      {"an hour", resources::EditDlg, resources::EDvalHH, 32},
  };
  // Longer than the largest limit in the rows, 256, so the length read back is the limit and not
  // the length of the text.
  std::string text(300, 'x');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, row.dialog, nullptr);
    WinSetDlgItemText(dialog, row.field, text.c_str());
    EXPECT_EQ(WinQueryWindowTextLength(WinWindowFromID(dialog, row.field)), row.limit);
    WinDestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace pmtest
