// The current language: opened at start-up, switched when the user types a code whose
// file exists, and the source of the day and month names.
#pragma once

#include <span>

#include "lang/language.h"

inline constexpr const char LanguageStem[] = "Velmora";

// The shared page services' initialisation step: settings file name, first-choice flag,
// the stored fonts, the start-up language (which also fills the day and month names).
void InitPageServices();
// The font store of pages/ shares this step: its LoadFonts, handed over here
// before InitPageServices runs, is called after the settings file name is set and before
// the start-up language is opened.
void SetFontLoader(void (*loadFonts)());
// The settings file name of the page services ("Velmora.INI"), which the font store uses.
const char* PageServicesIniName();
void OpenStartLanguage();
// Switches to `code` (folded to upper case) when its file is in the program's directory.
// True when the caller must (re-)apply texts from the current language: on the first call
// and after a switch.
bool ChooseLanguage(std::span<const char> code);
void CurrentLanguage(LangHandle& handle, std::span<char> code);
void LoadDayNames(LangHandle handle);
void LoadMonthNames(LangHandle handle);
