// The main window BigFrame: its notebook of three pages, the page font and language given
// to all pages, and the hub of the pages' four user messages.
#pragma once

#include "platform/pm/pm.h"

inline constexpr ULONG UM_FONTCHANGED = WM_USER + 1;      // sent by the font store
inline constexpr ULONG UM_LANGUAGECHANGED = WM_USER + 2;  // posted by the Clock page
inline constexpr ULONG UM_DATECHANGED = WM_USER + 3;      // posted by the Clock page
inline constexpr ULONG UM_TIMECHANGED = WM_USER + 4;      // posted by the Clock page

inline constexpr char SettingsFileName[] = "Velmora.INI";
inline constexpr std::size_t SettingsNameCapacity = 512;
inline constexpr std::size_t FontCapacity = 256;

void InitMainWindow();
void RunMainWindow();
MRESULT BigFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetupNotebook(HWND notebook);
void SetNotebookStyle(HWND notebook, bool tabbed);
MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ApplyLanguage();
void ApplyPageFont();
