// The main window BigFrame: its notebook of three pages, the page font and language given
// to all pages, and the hub of the pages' four user messages.
#pragma once

#include "platform/pm/pm.h"

void InitMainWindow();
void RunMainWindow();
MRESULT BigFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void SetupNotebook(HWND notebook);
void SetNotebookStyle(HWND notebook, bool tabbed);
MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void ApplyLanguage();
void ApplyPageFont();
