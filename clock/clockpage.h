// The Clock page: the date and time four times a second in the user's formats, the
// language field, the button that opens the clock-setting dialog; the program's pulse.
#pragma once

#include <span>

#include "lang/language.h"
#include "platform/pm/pm.h"
#include "zone/rules.h"

void InitClockPage();
void SetClockIniName(std::span<const char> name);
HWND CreateClockPage(HWND notebook, ULONG& pageSlot);
MRESULT ClockPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// One timer tick: both lines drawn as needed, date and time changes reported.
void ClockTick();
void SetClockPageTexts(LangHandle language);
void SetClockPageFont(const char* font);
void SaveClockSettings(HWND page);
void SetNotifyLevel(CountdownUnit level);
