// The two fonts the user can give to Velmora's windows: the page font (kind 0, stored
// under ("Font", "MainDlg")) and the clock-setting dialog's (kind 1, "EditDlg").
#pragma once

#include <span>

#include "platform/pm/pm.h"

inline constexpr int PageFontKind = 0;
inline constexpr int EditDlgFontKind = 1;
// What a kind holds until the user gives a window a font.
inline constexpr char DefaultWindowFont[] = "8.Helv";

void StoredFont(int kind, std::span<char> font);
// Takes the window's font into the store when it differs; kind 0 then tells the main
// window (the page's third parent) with UM_FONTCHANGED.
void RecordWindowFont(HWND window, int kind);
void LoadFonts();
