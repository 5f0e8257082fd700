// Storing and restoring a window's position as an ordinary settings value.
#include <string>
#include <vector>

#include "platform/inidata/inidata.h"
#include "platform/inidata/windowrecord.h"
#include "platform/pm/pm.h"

namespace {

// A maximised or minimised window is remembered by where it returns to, so that a restore
// after the next start lands where the user left it.
inidata::WindowRecord RecordOf(HWND window, const SWP& swp) {
  inidata::WindowRecord record{swp.x, swp.y, swp.cx, swp.cy, (swp.fl & SWP_MAXIMIZE) != 0};
  if (swp.fl & (SWP_MAXIMIZE | SWP_MINIMIZE)) {
    // The restore words are 16 bits wide; they hold signed pixel values.
    record.x = static_cast<SHORT>(WinQueryWindowUShort(window, QWS_XRESTORE));
    record.y = static_cast<SHORT>(WinQueryWindowUShort(window, QWS_YRESTORE));
    record.cx = WinQueryWindowUShort(window, QWS_CXRESTORE);
    record.cy = WinQueryWindowUShort(window, QWS_CYRESTORE);
  }
  return record;
}

}  // namespace

void INIData_StoreWindowPosition(HWND window, const char* fileName, const char* key) {
  SWP swp;
  if (!key || !WinQueryWindowPos(window, &swp)) return;
  HINI ini = INIData_OpenINIFile(fileName);
  if (!INIData_INIValid(ini)) ini = INIData_CreateINIFile(fileName);
  std::string text = inidata::EncodeWindowRecord(RecordOf(window, swp));
  INIData_INIPutString(ini, inidata::WindowPositionApp, key, text.c_str(), text.size() + 1);
  INIData_CloseINIFile(ini);
}

void INIData_SetInitialWindowPosition(HWND window, const char* fileName, const char* key) {
  HINI ini = INIData_OpenINIFile(fileName);
  std::size_t size = 0;
  std::vector<unsigned char> stored;
  if (INIData_INIGetSize(ini, inidata::WindowPositionApp, key, &size)) {
    stored.resize(size);
    if (!INIData_INIGet(ini, inidata::WindowPositionApp, key, stored.data(), size)) stored.clear();
  }
  INIData_CloseINIFile(ini);
  auto record = inidata::DecodeWindowRecord(stored.data(), stored.size());
  if (!record) return;
  // The screen may be another display's, or smaller than when the position was stored.
  record = inidata::FitOnScreen(*record, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                                WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  WinSetWindowPos(window, NULLHANDLE, record->x, record->y, record->cx, record->cy,
                  SWP_RESTORE | SWP_MOVE | SWP_SIZE);
  if (record->maximised) WinSetWindowPos(window, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
}
