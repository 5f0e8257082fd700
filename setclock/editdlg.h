// The clock-setting dialog EditDlg: date fields in the order of the user's date format,
// 24-hour or 12-hour time, sets the clock.
#pragma once

#include <span>

#include "lang/language.h"
#include "platform/pm/pm.h"

void InitEditDlg();
void SetEditDlgIniName(std::span<const char> name);
// Runs the dialog modally, owned by `owner`; returns when it has closed.
void OpenEditDlg(HWND owner, LangHandle language, const char* dateFormat);
MRESULT EditDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
