// The program's entry and exit: the window-system connection, the fixed order of the
// modules' initialisation steps, the final message loop and the exit routine.
#pragma once

#include "platform/pm/pm.h"

void InitPM();
void ShowErrorBox(HWND owner, const char* text, ULONG style, bool beep);
void PMExitRoutine();

// Runs the whole program: connection, module initialisation, the main window, the final
// message loop. Gives the process's exit status.
int VelmoraMain();
