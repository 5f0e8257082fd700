// The About page: translated lines with the version, and fixed credit lines.
#pragma once

#include "lang/language.h"
#include "platform/pm/pm.h"

void InitAboutPage();
HWND CreateAboutPage(HWND notebook, ULONG& pageSlot);
MRESULT AboutPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetAboutPageTexts(LangHandle language);
void SetAboutPageFont(const char* font);
