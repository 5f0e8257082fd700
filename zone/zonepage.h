// The Zone page: the TZ text, what it means now, a countdown to the next change, and the
// CONFIG.SYS update at close.
#pragma once

#include "lang/language.h"
#include "platform/pm/pm.h"

void InitZonePage();
HWND CreateZonePage(HWND notebook, ULONG& pageId);
MRESULT ZonePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetZonePageFont(const char* font);
void SetZonePageLanguage(LangHandle language);
void RefreshZonePage();
void UpdateCountdown();
void CloseZonePage(HWND page);
