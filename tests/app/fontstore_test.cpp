// The font store and the About page inside a real main-window template: stored fonts at
// start-up, a dropped font recorded once and announced to the main window, the page's texts.
#include "pages/fontstore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app/about.h"
#include "lang/choice.h"
#include "lang/language.h"
#include "pages/frame.h"
#include "platform/drivers/headless/headless.h"
#include "platform/inidata/inidata.h"
#include "resources/ids.h"
#include "tests/common/temp_dir.h"

namespace {

// Filled by FrameProc and shared by the tests of this process; OpenPage empties it, so a test sees
// only what arrives once its page exists.
std::vector<ULONG> frameMessages;

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Only messages from WM_USER upwards are kept, so that system traffic does not disturb the exact
  // lists the tests expect.
  if (msg >= WM_USER) frameMessages.push_back(msg);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A temporary current directory holding the settings file, a main-window template with
// its notebook and the About page inserted as the main window would.
class FontStoreTest : public testing::Test {
 protected:
  // The current directory changes before the page services start, because the settings file is
  // opened by a relative name.
  void SetUp() override {
    ASSERT_FALSE(directory_.Path().empty());
    inside_.emplace(directory_.Path());
    anchor_ = WinInitialize(0);
    WinCreateMsgQueue(anchor_, 0);
    // The settings file name comes from the page services; the fonts load with them.
    SetFontLoader(LoadFonts);
    InitPageServices();
  }
  void TearDown() override {
    WinTerminate(anchor_);
    inside_.reset();
  }

  void OpenPage() {
    frame_ =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, FrameProc, NULLHANDLE, resources::BigFrame, nullptr);
    notebook_ = WinWindowFromID(frame_, resources::notebook);
    page_ = CreateAboutPage(notebook_, pageId_);
    frameMessages.clear();
  }

  // Writes to the settings file behind the font store's back. No value deletes the key, which
  // differs from storing an empty text; the size passed counts the NUL.
  static void Store(const char* key, std::optional<std::string> font) {
    HINI ini = INIData_CreateINIFile("Velmora.INI");
    if (font)
      INIData_INIPutString(ini, "Font", key, font->c_str(), font->size() + 1);
    else
      INIData_INIDelete(ini, "Font", key);
    INIData_CloseINIFile(ini);
  }
  // Opens the file afresh on each call, so it shows what was really written and not what the store
  // holds in memory; a missing key gives no value.
  static std::optional<std::string> Stored(const char* key) {
    HINI ini = INIData_OpenINIFile("Velmora.INI");
    std::array<char, FontCapacity> text{};
    const bool found = INIData_INIGetString(ini, "Font", key, text.data(), text.size());
    INIData_CloseINIFile(ini);
    if (!found) return std::nullopt;
    return std::string(text.data());
  }
  static std::string StoreHolds(int kind) {
    std::array<char, FontCapacity> font{};
    StoredFont(kind, font);
    return font.data();
  }

  headless::HeadlessDriver screen_;
  testsupport::TempDir directory_{"velmora-fonts"};
  std::optional<testsupport::ScopedCurrentPath> inside_;
  HAB anchor_ = 0;
  HWND frame_ = 0, notebook_ = 0, page_ = 0;
  ULONG pageId_ = 0;
};

TEST_F(FontStoreTest, LoadFontsReplacesMissingAndEmptyFontsAndWritesThemBack) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;
    std::string loaded;
  };
  const Row rows[] = {
      {"missing", std::nullopt, "8.Helv"},
      {"empty", "", "8.Helv"},
      {"stored", "12.Times New Roman", "12.Times New Roman"},
  };
  // The default argument is evaluated at the call, so the trace names the line of the calling
  // check and tells the two kinds apart.
  auto check = [](const Row& row, const char* key, int kind,
                  std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " " << key << " (line " << where.line() << ")");
    Store(key, row.stored);
    // The other key gets a valid font of its own. If LoadFonts mixed up the keys, the kind under
    // test would come out as "9.Other" instead of "8.Helv" or "12.Times New Roman".
    Store(key == std::string("MainDlg") ? "EditDlg" : "MainDlg", "9.Other");
    LoadFonts();
    EXPECT_EQ(StoreHolds(kind), row.loaded);
    // For the missing row the key was deleted above, so finding "8.Helv" here proves that the
    // default was written back.
    EXPECT_EQ(Stored(key), row.loaded);
  };
  for (const Row& row : rows) {
    check(row, "MainDlg", PageFontKind);
    check(row, "EditDlg", EditDlgFontKind);
  }
}

TEST_F(FontStoreTest, LoadFontsCreatesAMissingSettingsFile) {
  // SetUp has already loaded the fonts once, so a file may be there by now; remove does not throw
  // when there is none.
  std::filesystem::remove("Velmora.INI");
  LoadFonts();
  EXPECT_EQ(Stored("MainDlg"), "8.Helv");
  EXPECT_EQ(Stored("EditDlg"), "8.Helv");
}

TEST_F(FontStoreTest, AFontDroppedOnThePageIsRecordedOnceAndTellsTheMainWindow) {
  LoadFonts();
  OpenPage();
  ASSERT_TRUE(screen_.DropFont(page_, "11.Courier"));
  EXPECT_EQ(frameMessages, std::vector<ULONG>{UM_FONTCHANGED});
  EXPECT_EQ(StoreHolds(PageFontKind), "11.Courier");
  EXPECT_EQ(Stored("MainDlg"), "11.Courier");
  EXPECT_EQ(Stored("EditDlg"), "8.Helv");

  // The same font again, as when the main window hands it back to the page.
  Store("MainDlg", "changed behind the store's back");
  // The text stored just before acts as a tell-tale: a second write would replace it with
  // "11.Courier". The page must still take the font, while the message list stays at its one
  // entry.
  SetAboutPageFont("11.Courier");
  EXPECT_EQ(screen_.OwnFont(page_), "11.Courier");
  EXPECT_EQ(frameMessages, std::vector<ULONG>{UM_FONTCHANGED});
  EXPECT_EQ(Stored("MainDlg"), "changed behind the store's back") << "nothing is written again";
}

TEST_F(FontStoreTest, TheDialogFontIsRecordedWithoutTellingTheMainWindow) {
  LoadFonts();
  OpenPage();
  // The length 8 is the seven characters of "10.Mono" and the NUL.
  WinSetPresParam(page_, PP_FONTNAMESIZE, 8, "10.Mono");
  // This records the same font under the second kind. The message list still holds one entry
  // afterwards, the one caused by setting the font on the page.
  RecordWindowFont(page_, EditDlgFontKind);
  EXPECT_EQ(Stored("EditDlg"), "10.Mono");
  EXPECT_EQ(StoreHolds(EditDlgFontKind), "10.Mono");
  // The page's own handling recorded it as its page font and announced that alone.
  EXPECT_EQ(frameMessages, std::vector<ULONG>{UM_FONTCHANGED});
}

TEST_F(FontStoreTest, AboutPageTextsComeFromTheLanguageWithTheVersion) {
  OpenPage();
  struct Row {
    const char* name;
    const char* code;  // nullptr: no language
    std::string tab, about2, about3;
  };
  // The row without a language comes second, so its empty texts also show that the German ones are
  // replaced and not left standing.
  const Row rows[] = {
      {"German", "DE", "Info", "Version 0.1", "Mitwirkende"},
      {"no language", nullptr, "", "0.1", ""},
  };
  auto tab = [this] {
    const auto book = pm::QueryNotebook(notebook_);
    return book && !book->pages.empty() ? book->pages.back().tabText : "<none>";
  };
  EXPECT_EQ(tab(), "About") << "until a language is applied";
  for (const Row& row : rows) {
    LangHandle language = row.code ? OpenLanguage(LanguageStem, row.code) : nullptr;
    SetAboutPageTexts(language);
    // Closed before the checks, so the texts read below must not depend on the language still
    // being open. The row without a language passes a null handle here as well.
    CloseLanguage(language);
    EXPECT_EQ(tab(), row.tab) << row.name;
    EXPECT_EQ(screen_.Text(WinWindowFromID(page_, resources::About2)), row.about2) << row.name;
    EXPECT_EQ(screen_.Text(WinWindowFromID(page_, resources::About3)), row.about3) << row.name;
  }
}

}  // namespace
