// The current language: opened at start-up, switched when the user types a code whose
// file exists, and the source of the day and month names.
#pragma once

#include <span>

#include "lang/language.h"

inline constexpr const char LanguageStem[] = "Velmora";

// The shared page services' initialisation step: settings file name, first-choice flag,
// the stored fonts, the start-up language.
void InitPageServices();
void OpenStartLanguage();
// True when the caller must (re-)apply texts from the current language.
bool ChooseLanguage(std::span<const char> code);
void CurrentLanguage(LangHandle& handle, std::span<char> code);
void LoadDayNames(LangHandle handle);
void LoadMonthNames(LangHandle handle);
