// Stand-in for the clock-setting dialog while it is not built (see standin.h).
#include <span>
#include <string>

#include "setclock/editdlg.h"
#include "tests/app/standin.h"

void InitEditDlg() {}
void SetEditDlgIniName(std::span<const char> name) {
  standin::Called(std::string("SetEditDlgIniName ") + name.data());
}
void OpenEditDlg(HWND, LangHandle, const char*) {}
MRESULT EditDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
