// Window texts into fixed buffers, numbers in fields, presentation parameters, positions.
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pm/dlgtemplate.h"
#include "tests/pm/fixture.h"

namespace pmtest {
namespace {

using pm::ControlTemplate;
using pm::WindowClass;

// Runs the window calls against one small dialog with an entry field and a static, built for each
// test by the fixture on top of WindowSystem. The tests change a window through the Win calls or
// through the simulated screen, then read the result back through the queries, the headless driver
// or the recorded message sequence. One test swaps in a driver of its own to count text changes.
// The FontName tests at the end need no window and check how font name texts are parsed and
// written.
constexpr USHORT kField = 10, kLabel = 11;

// The field's limit of 64 is well above the longest text used in these tests, so a shortened
// result comes from the caller's buffer and not from the field.
constexpr std::array controls{
    ControlTemplate{.kind = WindowClass::EntryField, .id = kField, .style = WS_VISIBLE,
                    .x = 4, .y = 4, .cx = 60, .cy = 8, .textLimit = 64},
    ControlTemplate{.kind = WindowClass::Static, .id = kLabel, .style = WS_VISIBLE | SS_TEXT,
                    .x = 4, .y = 20, .cx = 60, .cy = 8},
};
// The 100 by 50 units become 200 by 100 pixels, the size that the position and placement tests
// start from.
const pm::DialogTemplate dialogTemplate{.id = 9100, .style = WS_VISIBLE, .x = 20, .y = 30, .cx = 100,
                                        .cy = 50, .font = "10.System", .controls = controls};

class Windows : public WindowSystem {
 protected:
  // The base fixture is set up before the dialog is loaded. The three handles are taken anew for
  // each test, so a test may change fonts, styles or positions without putting them back.
  void SetUp() override {
    WindowSystem::SetUp();
    dialog_ = pm::LoadDialog(HWND_DESKTOP, HWND_DESKTOP, nullptr, dialogTemplate, nullptr);
    field_ = WinWindowFromID(dialog_, kField);
    label_ = WinWindowFromID(dialog_, kLabel);
  }
  HWND dialog_ = 0, field_ = 0, label_ = 0;
};

struct TextRow {
  const char* name;
  const char* text;
  LONG capacity;
  const char* expected;
};

// The row's capacity must stay below the 16 bytes of the buffer, because the byte just past the
// capacity is read as well.
void CheckText(HWND dialog, HWND window, const TextRow& row) {
  SCOPED_TRACE(row.name);
  WinSetWindowText(window, row.text);
  char buffer[16];
  // The filler shows both a missing NUL, since the comparison would run on into it, and a write
  // beyond the capacity.
  std::memset(buffer, '#', sizeof buffer);
  LONG n = WinQueryWindowText(window, row.capacity, buffer);
  EXPECT_STREQ(buffer, row.expected);
  EXPECT_EQ(n, static_cast<LONG>(std::strlen(row.expected)));
  EXPECT_EQ(buffer[row.capacity], '#') << "written past the capacity";
  // Filled again so that the result of the first query cannot satisfy the check of the second one.
  std::memset(buffer, '#', sizeof buffer);
  WinQueryDlgItemText(dialog, pm::QueryWindowInfo(window)->id, row.capacity, buffer);
  EXPECT_STREQ(buffer, row.expected);
}

// The capacity counts bytes including the NUL, and a UTF-8 character that does not fit whole is
// dropped. With capacity 8 there is room for 7 bytes: "abcdef" takes 6, the two-byte character
// needs 2 more, so 6 bytes are returned. After "abcde" the same character fills bytes 6 and 7 and
// stays.
TEST_F(Windows, QueriedTextFitsTheCapacityAndEndsOnAWholeCharacter) {
  const TextRow rows[] = {
      {"fits", "abc", 8, "abc"},
      {"exactly capacity - 1", "abcdefg", 8, "abcdefg"},
      {"cut to capacity - 1", "abcdefgh", 8, "abcdefg"},
      {"capacity 1 holds only the NUL", "abc", 1, ""},
      {"a two-byte character is not halved", "abcdef\xC3\xA9", 8, "abcdef"},
      {"a two-byte character that fits stays", "abcde\xC3\xA9", 8, "abcde\xC3\xA9"},
      {"a three-byte character is not cut", "ab\xE2\x82\xAC", 4, "ab"},
      {"a four-byte character is not cut", "a\xF0\x9F\x95\x90", 5, "a"},
  };
  for (const TextRow& row : rows) {
    CheckText(dialog_, field_, row);
    CheckText(dialog_, label_, row);
  }
}

TEST_F(Windows, NothingIsWrittenWithoutRoom) {
  char buffer[2] = {'#', '#'};
  // With capacity 0 there is no room even for the NUL, so the buffer must stay untouched, unlike
  // capacity 1, which gives an empty text.
  EXPECT_EQ(WinQueryWindowText(field_, 0, buffer), 0);
  EXPECT_EQ(buffer[0], '#');
}

TEST_F(Windows, FieldsReadAsShortNumbers) {
  struct Row {
    const char* name;
    const char* text;
    bool isSigned;
    std::optional<SHORT> value;  // empty: not a number that fits
  };
  // The unsigned range goes up to 65535 although the result is a SHORT: the same 16 bits come
  // back, which read as -1. The signed range ends at 32767, so 32768 is refused there.
  const Row rows[] = {
      {"small unsigned", "7", false, 7},
      {"largest unsigned", "65535", false, static_cast<SHORT>(0xFFFF)},
      {"unsigned too large", "65536", false, std::nullopt},
      {"very long number", "99999999999999999999", false, std::nullopt},
      {"empty field", "", false, std::nullopt},
      {"only blanks", "   ", false, std::nullopt},
      {"trailing letters", "12a", false, std::nullopt},
      {"minus in an unsigned field", "-5", false, std::nullopt},
      {"negative signed", "-5", true, -5},
      {"smallest signed", "-32768", true, -32768},
      {"signed too large", "32768", true, std::nullopt},
      {"blanks around", " 42 ", false, 42},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WinSetDlgItemText(dialog_, kField, row.text);
    // A value that is not a result of any row: it must still be there after a failed conversion.
    SHORT value = 1234;
    EXPECT_EQ(WinQueryDlgItemShort(dialog_, kField, &value, row.isSigned), row.value.has_value());
    EXPECT_EQ(value, row.value.value_or(1234));
  }
}

TEST_F(Windows, FieldsWriteShortNumbers) {
  // 40000 is above the largest SHORT, and the unsigned flag makes it come out as 40000 and not as
  // a negative number. The 0xFFFF below shows the other case: written as signed, the same kind of
  // bits give -1.
  WinSetDlgItemShort(dialog_, kField, 40000, false);
  EXPECT_EQ(headless::HeadlessDriver::Text(field_), "40000");
  WinSetDlgItemShort(dialog_, kField, 0xFFFF, true);
  EXPECT_EQ(headless::HeadlessDriver::Text(field_), "-1");
}

TEST_F(Windows, PresentationParameterQueryGivesTheLengthCopied) {
  char font[256] = "8.Helv";
  // The whole array of 256 bytes is passed, yet the first row reads back 7 bytes, the six letters
  // of "8.Helv" and the NUL. The stored value therefore ends with its text.
  ASSERT_TRUE(WinSetPresParam(dialog_, PP_FONTNAMESIZE, sizeof font, font));
  struct Row {
    const char* name;
    HWND window;
    ULONG capacity;
    ULONG flags;
    ULONG copied;
    const char* text;
  };
  const Row rows[] = {
      {"own value with its NUL", dialog_, 256, 0, 7, "8.Helv"},
      {"cut to the buffer", dialog_, 3, 0, 3, "8.H"},
      {"flags 0 read only the window's own", field_, 256, 0, 0, ""},
      {"inheriting reads the parent's", field_, 256, QPF_INHERIT, 7, "8.Helv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char out[256] = {};
    // Starts at a value that is no expected result, so the check below proves that the call also
    // sets it to 0 when nothing is found.
    ULONG found = 99;
    EXPECT_EQ(WinQueryPresParam(row.window, PP_FONTNAMESIZE, 0, &found, row.capacity, out, row.flags),
              row.copied);
    // A cut copy such as "8.H" carries no NUL of its own, so the length is bounded by the number
    // of bytes copied.
    EXPECT_EQ(std::string(out, strnlen(out, row.copied)), row.text);
    EXPECT_EQ(found, row.copied ? PP_FONTNAMESIZE : 0u);
  }
}

// A driver that only notes which windows it is told to show a new text for.
class TextChangeRecorder final : public pm::Driver {
 public:
  pm::FontMetrics SystemFont() override { return {8, 16}; }
  void WaitForInput(std::optional<platform::Milliseconds>) override {}
  ULONG MessageBox(const pm::MessageBoxRequest&) override { return MBID_OK; }
  void WindowChanged(HWND hwnd, ULONG what) override {
    // The argument is a set of bits, so a text change counts even when it is reported together
    // with other changes.
    if (what & pm::ChangeText) told.push_back(hwnd);
  }
  std::vector<HWND> told;
};

// The clock sets its lines four times a second; the driver shows only what changed.
TEST_F(Windows, SettingTheSameTextAgainTellsTheDriverNothing) {
  TextChangeRecorder recorder;
  // The recorder is a local object, so the previous driver has to be put back before the test
  // returns, or the core would be left with a pointer to a destroyed driver.
  pm::Driver* const previous = pm::SetDriver(&recorder);
  for (const char* text : {"12:00:00", "12:00:00", "12:00:01", "12:00:01"}) {
    WinSetWindowText(label_, text);
    WinSetWindowText(field_, text);
  }
  WinSetWindowText(label_, "");
  pm::SetDriver(previous);
  // Nine texts are set but five are told: the first "12:00:00" and the first "12:00:01" for each
  // of the two windows, then the emptying of the label. The repeated texts add nothing.
  EXPECT_EQ(recorder.told, (std::vector<HWND>{label_, field_, label_, field_, label_}));
}

// A font is looked up at the window first and then at its parent. Once the drop gives the field
// its own font, a new font on the dialog reaches the label but no longer the field. The lengths
// passed include the NUL: 7 for "8.Helv", 11 for "9.WarpSans".
TEST_F(Windows, WindowWithoutItsOwnFontShowsItsParents) {
  WinSetPresParam(dialog_, PP_FONTNAMESIZE, 7, "8.Helv");
  EXPECT_EQ(headless::HeadlessDriver::Font(field_), "8.Helv");
  EXPECT_EQ(headless::HeadlessDriver::OwnFont(field_), "");
  screen_.DropFont(field_, "12.Courier");
  EXPECT_EQ(headless::HeadlessDriver::Font(field_), "12.Courier");
  WinSetPresParam(dialog_, PP_FONTNAMESIZE, 11, "9.WarpSans");
  EXPECT_EQ(headless::HeadlessDriver::Font(field_), "12.Courier");
  EXPECT_EQ(headless::HeadlessDriver::Font(label_), "9.WarpSans");
}

TEST_F(Windows, ColourIndexesAreShownAsTheirColours) {
  LONG red = CLR_RED;
  WinSetPresParam(dialog_, PP_FOREGROUNDCOLORINDEX, sizeof red, &red);
  EXPECT_EQ(headless::HeadlessDriver::Foreground(label_), 0xFF0000u);
  ULONG rgb = 0;
  // The parameter was stored as a colour index. With QPF_ID1COLORINDEX the query hands back the
  // RGB value instead, four bytes long.
  EXPECT_EQ(WinQueryPresParam(dialog_, PP_FOREGROUNDCOLORINDEX, 0, nullptr, sizeof rgb, &rgb,
                              QPF_ID1COLORINDEX),
            4u);
  EXPECT_EQ(rgb, 0xFF0000u);
}

TEST_F(Windows, PositionIsSetAndQueried) {
  struct Row {
    const char* name;
    pm::Rect set;
    ULONG fl;
    pm::Rect expected;
    bool maximised;
  };
  // The rows build on each other and must keep their order. "Move only" has to ignore its size of
  // 1 by 1 and keep the 200 by 100 of the template, "size only" sets 300 by 150, and restore must
  // return to exactly that after the maximise.
  const Row rows[] = {
      {"move only", {5, 6, 1, 1}, SWP_MOVE, {5, 6, 200, 100}, false},
      {"size only", {5, 6, 300, 150}, SWP_SIZE, {5, 6, 300, 150}, false},
      {"maximise fills the desktop", {}, SWP_MAXIMIZE, {0, 0, 1920, 1080}, true},
      {"restore returns", {}, SWP_RESTORE, {5, 6, 300, 150}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WinSetWindowPos(dialog_, 0, row.set.x, row.set.y, row.set.cx, row.set.cy, row.fl));
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(dialog_, &swp));
    EXPECT_EQ((pm::Rect{swp.x, swp.y, swp.cx, swp.cy}), row.expected);
    EXPECT_EQ((swp.fl & SWP_MAXIMIZE) != 0, row.maximised);
  }
  EXPECT_EQ(WinQueryWindowUShort(dialog_, QWS_CXRESTORE), 300);
}

TEST_F(Windows, UserPlacementIsReportedToTheProcedure) {
  Watch(dialog_);
  ASSERT_TRUE(screen_.Place(dialog_, {1, 2, 220, 90}, SWP_MOVE | SWP_SIZE));
  // WM_SIZE carries the old size first and the new one second, and comes before WM_MOVE.
  ExpectSequence({{sent, dialog_, WM_SIZE, Pack(200, 100), Pack(220, 90)}, {sent, dialog_, WM_MOVE}});
}

TEST_F(Windows, FocusMovesWithNotifications) {
  Watch(dialog_);
  Watch(field_);
  Watch(label_);
  // The first change is made by the program and the second by the user, and both give the same
  // kind of messages. The loser is told before the gainer; the first parameter of WM_SETFOCUS
  // names the other window, or 0 when there was none, and the second is 1 for gaining. The entry
  // field also notifies its owner, the static does not.
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, field_));
  ASSERT_TRUE(screen_.Focus(label_));
  ExpectSequence({{sent, field_, WM_SETFOCUS, 0, 1},
                  {sent, dialog_, WM_CONTROL, Pack(kField, EN_SETFOCUS)},
                  {sent, field_, WM_SETFOCUS, label_, 0},
                  {sent, dialog_, WM_CONTROL, Pack(kField, EN_KILLFOCUS)},
                  {sent, label_, WM_SETFOCUS, field_, 1}});
  EXPECT_EQ(headless::HeadlessDriver::Focused(), label_);
}

TEST_F(Windows, WindowWordsAndStyleAreKept) {
  int marker = 0;
  // The pointer belongs to the one window: the label, which was given none, still reads as null.
  EXPECT_TRUE(WinSetWindowPtr(field_, 0, &marker));
  EXPECT_EQ(WinQueryWindowPtr(field_, 0), &marker);
  EXPECT_EQ(WinQueryWindowPtr(label_, 0), nullptr);
  EXPECT_EQ(WinQueryWindowUShort(field_, QWS_ID), kField);
  ULONG style = WinQueryWindowULong(label_, QWL_STYLE);
  // The call replaces the whole style, so the other bits are read first and written back.
  WinSetWindowULong(label_, QWL_STYLE, style & ~WS_VISIBLE);
  EXPECT_FALSE(headless::HeadlessDriver::Visible(label_));
  EXPECT_EQ(WinQueryWindow(field_, QW_PARENT), dialog_);
  EXPECT_EQ(WinQueryWindow(field_, QW_OWNER), dialog_);
}

TEST_F(Windows, SwitchEntryAndProcessAreKnown) {
  SWCNTRL entry;
  entry.hwnd = dialog_;
  ASSERT_TRUE(WinQueryWindowProcess(dialog_, &entry.idProcess, nullptr));
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  std::strcpy(entry.szSwtitle, "Velmora");
  EXPECT_NE(WinCreateSwitchEntry(hab_, &entry), 0u);
  auto entries = pm::QuerySwitchEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Velmora");
  EXPECT_TRUE(entries[0].visible && entries[0].jumpable);
  EXPECT_EQ(entry.idProcess, static_cast<PID>(getpid()));
}

TEST_F(Windows, AlarmAndMessageBoxReachTheDriver) {
  WinAlarm(HWND_DESKTOP, WA_ERROR);
  // The null caption must reach the driver as "no caption", which the request records in
  // hasCaption.
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Cannot load exit list", nullptr, 0,
                          MB_OK | MB_ICONHAND),
            MBID_OK);
  EXPECT_EQ(screen_.Alarms(), std::vector<ULONG>{WA_ERROR});
  ASSERT_EQ(screen_.MessageBoxes().size(), 1u);
  EXPECT_EQ(screen_.MessageBoxes()[0].text, "Cannot load exit list");
  EXPECT_FALSE(screen_.MessageBoxes()[0].hasCaption);
  EXPECT_EQ(screen_.MessageBoxes()[0].style, MB_OK | MB_ICONHAND);
}

// The size ends at the first dot and attributes are taken from the end, so a face may contain dots
// itself: in "10.Font 2.0.bold" the last part is an attribute but "0" is not, which leaves the
// face "Font 2.0". An empty last part, as in "8.Helv.", is dropped.
TEST(FontName, ParsesSizeFaceAndAttributes) {
  struct Row {
    const char* text;
    int size;
    const char* face;
    std::vector<std::string> attributes;
  };
  const Row rows[] = {
      {"14.Helvetica.Bold", 14, "Helvetica", {"Bold"}},
      {"12.DejaVu Serif.Italic.Bold", 12, "DejaVu Serif", {"Italic", "Bold"}},
      {"10.Font 2.0.bold", 10, "Font 2.0", {"bold"}},
      {"9.Font 2.0", 9, "Font 2.0", {}},
      {"8.Helv.", 8, "Helv", {}},
      {"8.Bold", 8, "Bold", {}},  // a face, since there is nothing before it
  };
  for (const Row& row : rows) {
    auto font = pm::ParseFontName(row.text);
    ASSERT_TRUE(font) << row.text;
    EXPECT_EQ(font->pointSize, row.size) << row.text;
    EXPECT_EQ(font->face, row.face) << row.text;
    EXPECT_EQ(font->attributes, row.attributes) << row.text;
  }
  // Refused are a missing or non-numeric size, a size of zero, and a size without a face.
  for (const char* bad : {"", "Helv", ".Helv", "8.", "x.Helv", "0.Helv"}) {
    EXPECT_FALSE(pm::ParseFontName(bad)) << bad;
  }
}

// Attributes keep the spelling they were read with, so "bold" is written back in small letters,
// while the lookup with Has ignores case.
TEST(FontName, WritesTheTextItReadsAndFindsAttributesInAnyCase) {
  for (const char* text : {"14.Helvetica.Bold", "12.DejaVu Serif.Italic.Bold", "10.Font 2.0.bold", "9.Font 2.0"}) {
    auto font = pm::ParseFontName(text);
    ASSERT_TRUE(font) << text;
    EXPECT_EQ(pm::FontNameText(*font), text);
  }
  auto font = pm::ParseFontName("12.Times New Roman.BOLD.Italic");
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->Has("bold"));
  EXPECT_TRUE(font->Has("italic"));
  EXPECT_FALSE(font->Has("underscore"));
  // A lookup needs the full name; the beginning of an attribute does not match.
  EXPECT_FALSE(font->Has("bol"));
}

}  // namespace
}  // namespace pmtest
