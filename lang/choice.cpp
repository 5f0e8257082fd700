// The current language: its code and handle, the switch on a typed code, and the day and
// month names of the formatting engine.
#include "lang/choice.h"

#include <array>
#include <cstring>
#include <string>

#include "clock/format.h"
#include "lang/internal.h"
#include "lang/keys.h"
#include "platform/inidata/inidata.h"
#include "support/files.h"
#include "support/init.h"

namespace {

using lang::CodeText;
using lang::CopyText;

constexpr char StartCode[] = "en";
constexpr char SettingsFileName[] = "Velmora.INI";

bool pageServicesReady = false;
bool firstChoice = true;
CodeText currentCode{};
LangHandle currentHandle = nullptr;
std::array<char, lang::FileNameCapacity> settingsFileName{};
void (*fontLoader)() = nullptr;

// The text of a buffer: up to its first NUL or its end.
std::string_view TextOf(std::span<const char> text) {
  return {text.data(), strnlen(text.data(), text.size())};
}

void SetCurrentCode(std::string_view code) { CopyText(code, currentCode); }

// Only one language is held here at a time; the day and month names follow it.
void OpenCurrentLanguage() {
  CloseLanguage(currentHandle);
  currentHandle = OpenLanguage(LanguageStem, currentCode.data());
  LoadDayNames(currentHandle);
  LoadMonthNames(currentHandle);
}

}  // namespace

void lang::StartChoice() {
  firstChoice = true;
  CopyText(SettingsFileName, settingsFileName);
}

void SetFontLoader(void (*loadFonts)()) { fontLoader = loadFonts; }

const char* PageServicesIniName() { return settingsFileName.data(); }

void InitPageServices() {
  velmora::RunOnce(pageServicesReady, [] {
    InitLanguages();
    INIData_BEGIN();
    lang::StartChoice();
    // The stored fonts belong to the font store in pages/, which shares this step and the
    // settings file name; it builds on this library, so it hands its LoadFonts down
    // through SetFontLoader.
    if (fontLoader) fontLoader();
    OpenStartLanguage();
  });
}

void OpenStartLanguage() {
  HINI ini = INIData_OpenINIFile(settingsFileName.data());
  CodeText stored{};
  if (INIData_INIValid(ini)) {
    if (INIData_INIGetString(ini, "$SYS", "Language", stored.data(), LanguageCodeCapacity) &&
        stored[0] != '\0')
      SetCurrentCode(stored.data());
    else
      SetCurrentCode(StartCode);
    INIData_CloseINIFile(ini);
  } else {
    SetCurrentCode(StartCode);
  }
  // The names are filled here too: a stored code already in upper case equals the Clock
  // page's folded code, and its first choice would then leave the tables empty.
  OpenCurrentLanguage();
}

bool ChooseLanguage(std::span<const char> code) {
  const CodeText upper = lang::UpperCode(TextOf(code));

  const bool result = firstChoice;
  firstChoice = false;
  if (std::strcmp(upper.data(), currentCode.data()) == 0) return result;

  // A code that could reach other paths names no file; the file is looked for where
  // OpenLanguage loads it from, the program's directory.
  std::string name;
  if (!lang::SafeLanguageCode(upper.data()) ||
      !lang::LanguageFileName(LanguageStem, upper.data(), name) || !FileExists(name.c_str()))
    return result;

  currentCode = upper;
  OpenCurrentLanguage();
  return true;
}

void CurrentLanguage(LangHandle& handle, std::span<char> code) {
  handle = currentHandle;
  CopyText(currentCode.data(), code);
}

void LoadDayNames(LangHandle handle) {
  for (int day = 0; day < 7; ++day) GetText(handle, lang::DayKeys[day], DayNames[day]);
}

void LoadMonthNames(LangHandle handle) {
  for (int month = 1; month <= 12; ++month)
    GetText(handle, lang::MonthKeys[month], MonthNames[month]);
}
