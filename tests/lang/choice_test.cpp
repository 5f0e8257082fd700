// The language choice: the start-up language from the settings file, switches on a typed
// code, and the day and month names that follow the language.
#include "lang/choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clock/format.h"
#include "lang/internal.h"
#include "platform/inidata/inidata.h"
#include "tests/lang/langtest.h"

namespace {

using langtest::ScratchTest;
using langtest::WriteFile;

// Checks the start-up language and later switches by comparing whole snapshots: the code, one
// looked-up text, a day name and a month name. The fixture writes three small language files,
// Start puts the settings file into a chosen condition and restarts the choice, ChooseLanguage
// takes typed codes, and Now reads the outcome. The choice and the name arrays outlive a single
// row, so a row calls Start before its first check.
enum class Settings { Missing, Stored, NoEntry, NotSettings };

struct State {
  std::string code;
  std::string who;     // the "Who" text of the current language
  std::string sunday;  // DayNames[0]
  std::string december;

  friend bool operator==(const State&, const State&) = default;
  friend std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{" << s.code << ", " << s.who << ", " << s.sunday << ", " << s.december << "}";
  }
};

const State English{"", "english", "Sun", "Dec"};
const State German{"", "german", "So", "Dez"};
const State French{"", "french", "dim.", "d\xc3\xa9" "c."};

// Works on its own copy, so the constants above keep their empty code. One language can appear
// under several codes: English is expected as "en", "EN" and "xx".
State As(State state, const char* code) {
  state.code = code;
  return state;
}

void StoreCode(const char* code) {
  HINI ini = INIData_CreateINIFile("Velmora.INI");
  ASSERT_TRUE(INIData_INIValid(ini));
  // The length counts the NUL, so "DE" is stored as 3 bytes and an empty code still as 1, which
  // makes Stored with "" a different case from NoEntry.
  INIData_INIPutString(ini, "$SYS", "Language", code, std::strlen(code) + 1);
  INIData_CloseINIFile(ini);
}

class ChoiceTest : public ScratchTest {
 protected:
  ChoiceTest() {
    INIData_BEGIN();
    lang::SetLanguageDirectory("lng");
    Language("EN", "english", "Sun", "Dec");
    Language("DE", "german", "So", "Dez");
    Language("FR", "french", "dim.", "d\xc3\xa9" "c.");
  }

  static void Language(const std::string& code, const std::string& who, const std::string& sunday,
                       const std::string& december) {
    WriteFile("lng/Velmora." + code + ".lng",
              "Who " + who + "\nSun " + sunday + "\nDec " + december + "\n");
  }

  static void Start(Settings settings, const char* stored = "") {
    // Rows of one test share the directory, so a settings file left by the row before has to go
    // first. Missing needs nothing more than this.
    std::filesystem::remove("Velmora.INI");
    if (settings == Settings::Stored) StoreCode(stored);
    if (settings == Settings::NoEntry) {
      HINI ini = INIData_CreateINIFile("Velmora.INI");
      INIData_CloseINIFile(ini);
    }
    // Holds a Language entry as plain text. The row expects "en", so this DE must not be taken up.
    if (settings == Settings::NotSettings) WriteFile("Velmora.INI", "[$SYS]\nLanguage=DE\n");
    lang::testing::RestartLanguageChoice();
  }

  static State Now() {
    LangHandle handle = nullptr;
    char code[LanguageCodeCapacity + 1];
    CurrentLanguage(handle, code);
    char who[TextCapacity];
    // The fallback "none" matches no expected state, so a missing key shows up as a failed
    // comparison.
    GetTextA(handle, "Who", "none", who);
    return {code, who, DayNames[0], MonthNames[12]};
  }
};

TEST_F(ChoiceTest, StartUpLanguageFromTheSettings) {
  struct Row {
    const char* what;
    Settings settings;
    const char* stored;
    State state;
  } rows[] = {
      {"no settings file gives en", Settings::Missing, "", As(English, "en")},
      {"a stored code also fills the names", Settings::Stored, "DE", As(German, "DE")},
      {"the code keeps its letter case", Settings::Stored, "fr", As(French, "fr")},
      {"an empty stored code gives en", Settings::Stored, "", As(English, "en")},
      {"no Language entry gives en", Settings::NoEntry, "", As(English, "en")},
      {"a file that is no settings file gives en", Settings::NotSettings, "", As(English, "en")},
      {"a code without a file opens EN", Settings::Stored, "xx", As(English, "xx")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Start(row.settings, row.stored);
    EXPECT_EQ(Now(), row.state);
  }
}

struct Step {
  const char* typed;
  // What ChooseLanguage returns. It is true on a switch, but also on the first choice after a
  // start: with DE stored, "de" gives true although German is already current, and the same code
  // again gives false.
  bool result;
  State state;
};

struct ChoiceCase {
  const char* what;
  Settings settings;
  const char* stored;
  std::vector<Step> steps;
};

TEST_F(ChoiceTest, TypedCodesSwitchTheLanguage) {
  // A German file that a code leaving the language directory would reach.
  WriteFile("DE.lng", "Who stray\n");
  const ChoiceCase rows[] = {
      {"the start-up en is reopened as EN", Settings::Missing, "",
       {{"en", true, As(English, "EN")}, {"en", false, As(English, "EN")}}},
      {"the first choice is true without a change", Settings::Stored, "DE",
       {{"de", true, As(German, "DE")}, {"DE", false, As(German, "DE")}}},
      {"de, De and DE choose one language", Settings::Missing, "",
       {{"en", true, As(English, "EN")},
        {"de", true, As(German, "DE")},
        {"De", false, As(German, "DE")},
        {"DE", false, As(German, "DE")}}},
      {"every switch fills the names", Settings::Missing, "",
       {{"fr", true, As(French, "FR")}, {"de", true, As(German, "DE")}}},
      {"a code without a file changes nothing", Settings::Missing, "",
       {{"en", true, As(English, "EN")}, {"xx", false, As(English, "EN")}}},
      {"the first choice of a missing code is true", Settings::Missing, "",
       {{"xx", true, As(English, "en")}, {"xx", false, As(English, "en")}}},
      {"a code that leaves the directory names no file", Settings::Missing, "",
       {{"en", true, As(English, "EN")}, {"x/../../de", false, As(English, "EN")}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Start(row.settings, row.stored);
    for (const auto& step : row.steps) {
      SCOPED_TRACE(step.typed);
      const std::string typed = step.typed;
      // The span includes the NUL, so "de" is passed as 3 characters. The steps of a row build on
      // each other, since Start runs once for the whole row.
      EXPECT_EQ(ChooseLanguage(std::span<const char>(typed.c_str(), typed.size() + 1)),
                step.result);
      EXPECT_EQ(Now(), step.state);
    }
  }
}

TEST_F(ChoiceTest, ATypedCodeEndsAtItsCapacity) {
  Start(Settings::Missing);
  const char typed[] = {'d', 'e', 'x', 'x'};  // the field's buffer, holding "de" and no NUL
  // Reading past these 2 characters would give "dexx", a code without a file, and German would not
  // appear.
  EXPECT_TRUE(ChooseLanguage(std::span<const char>(typed, 2)));
  EXPECT_EQ(Now(), As(German, "DE"));
}

TEST_F(ChoiceTest, CurrentCodeIsCutToTheCallersCapacity) {
  Start(Settings::Stored, "DE");
  LangHandle handle = nullptr;
  char code[4] = "???";
  // Room for one character and the NUL, so "DE" becomes "D", and the bytes behind the span must
  // stay as they were.
  CurrentLanguage(handle, std::span<char>(code, 2));
  EXPECT_STREQ(code, "D");
  EXPECT_EQ(code[2], '?');
  EXPECT_NE(handle, nullptr);
}

void LoadFontsCreatingTheSettings() { StoreCode("FR"); }

TEST_F(ChoiceTest, PageServicesLoadTheFontsBeforeTheStartUpLanguage) {
  SetFontLoader(LoadFontsCreatingTheSettings);
  // The test writes no settings file before this call, so FR can only come from the loader.
  // Reading the language first would give the default "en" instead.
  InitPageServices();
  EXPECT_STREQ(PageServicesIniName(), "Velmora.INI");
  EXPECT_EQ(Now(), As(French, "FR")) << "the language is read after the font store ran";
  const char typed[] = "fr";
  EXPECT_TRUE(ChooseLanguage(typed)) << "the first choice after start-up";
}

}  // namespace
