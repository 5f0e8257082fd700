// The clock-setting dialog EditDlg: the date fields in the order of the user's date format,
// the time in 24-hour or 12-hour style, and the clock set from them.
#include "setclock/editdlg.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "lang/choice.h"
#include "lang/language.h"
#include "pages/fontstore.h"
#include "pages/frame.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "platform/inidata/inidata.h"
#include "resources/ids.h"
#include "support/init.h"

namespace {

enum Part { Year, Month, Day };
constexpr std::array<ULONG, 3> SlotFields{resources::EDval1, resources::EDval2, resources::EDval3};
constexpr std::array<ULONG, 3> SlotLabels{resources::EDlabel1, resources::EDlabel2,
                                          resources::EDlabel3};
constexpr std::array<const char*, 3> PartLabels{"yyyy", "mm", "dd"};

constexpr unsigned ByteLimit = 255;
constexpr unsigned YearLimit = 32767;
constexpr char PositionKey[] = "EditDlg";

struct EditDlgState {
  std::array<char, SettingsNameCapacity> iniName{};
  LangHandle language = nullptr;
  std::array<int, 3> slotOf{0, 1, 2};  // slot (0..2) of the year, the month and the day
  std::array<std::array<char, 5>, 3> slotLabels{};
  bool twelveHour = false;
  bool pm = false;
  bool fontBusy = false;
};

EditDlgState dialog;
bool editDlgReady = false;

using lang::CopyText;

// The slots of year, month and day as the date format orders them; a code the format
// lacks counts as coming after every one it has.
void OrderFields(std::string_view format) {
  const std::size_t y = format.find("yy");
  const std::size_t m = format.find("mm");
  std::size_t d = format.find("dd");
  if (d != std::string_view::npos && d + 2 < format.size() && format[d + 2] == 'd')
    d = format.find("dd", d + 2);  // that "dd" began a day name, "ddd"

  std::array<Part, 3> order;
  if (y < m) {
    if (m < d)
      order = {Year, Month, Day};
    else if (d < y)
      order = {Day, Year, Month};
    else
      order = {Year, Day, Month};
  } else {
    if (d < m)
      order = {Day, Month, Year};
    else if (d < y)
      order = {Month, Day, Year};
    else
      order = {Month, Year, Day};
  }
  for (int slot = 0; slot < 3; ++slot) {
    dialog.slotOf[order[slot]] = slot;
    CopyText(PartLabels[order[slot]], dialog.slotLabels[slot]);
  }
}

std::optional<unsigned> ReadNumber(HWND hwnd, ULONG field) {
  SHORT value = 0;
  if (!WinQueryDlgItemShort(hwnd, field, &value, false)) return std::nullopt;
  return static_cast<USHORT>(value);
}

void WriteNumber(HWND hwnd, ULONG field, unsigned value) {
  WinSetDlgItemShort(hwnd, field, static_cast<USHORT>(value), false);
}

void ShowAmPm(HWND hwnd) { WinSetDlgItemText(hwnd, resources::ampmb, dialog.pm ? "PM" : "AM"); }

void SetText(HWND hwnd, ULONG id, const char* key) {
  std::array<char, TextCapacity> text{};
  GetText(dialog.language, key, text);
  if (id == 0)
    WinSetWindowText(hwnd, text.data());
  else
    WinSetDlgItemText(hwnd, id, text.data());
}

void InitDialog(HWND hwnd) {
  INIData_SetInitialWindowPosition(hwnd, dialog.iniName.data(), PositionKey);
  std::array<char, FontCapacity> font{};
  StoredFont(EditDlgFontKind, font);
  WinSetPresParam(hwnd, PP_FONTNAMESIZE, FontCapacity, font.data());

  // The caller handed over the current language within this same call: nothing can have
  // switched it, and the handle is not used once the dialog has started.
  SetText(hwnd, 0, "EditDlg.Title");
  SetText(hwnd, resources::EditOK, "Buttons.OK");
  SetText(hwnd, resources::EditCancel, "Buttons.Cancel");
  for (int slot = 0; slot < 3; ++slot)
    WinSetDlgItemText(hwnd, SlotLabels[slot], dialog.slotLabels[slot].data());

  DATETIME now;
  DosGetDateTime(&now);
  WriteNumber(hwnd, SlotFields[dialog.slotOf[Year]], now.year);
  WriteNumber(hwnd, SlotFields[dialog.slotOf[Month]], now.month);
  WriteNumber(hwnd, SlotFields[dialog.slotOf[Day]], now.day);
  WriteNumber(hwnd, resources::EDvalHH, now.hours);
  WriteNumber(hwnd, resources::EDvalMM, now.minutes);
  WriteNumber(hwnd, resources::EDvalSS, now.seconds);

  WinShowWindow(WinWindowFromID(hwnd, resources::ampmb), false);
  WinCheckButton(hwnd, resources::h24, 1);
  dialog.twelveHour = false;
  dialog.pm = false;
}

// The hour of the day that a 12-hour value and the AM/PM state stand for.
unsigned FromTwelveHours(unsigned h) {
  if (h == 12) return dialog.pm ? 12 : 0;
  return dialog.pm ? h + 12 : h;
}

// A field that holds no number is left as it is; only the style changes then.
void SwitchToTwelveHours(HWND hwnd) {
  if (dialog.twelveHour) return;
  const std::optional<unsigned> hour = ReadNumber(hwnd, resources::EDvalHH);
  unsigned h = hour.value_or(0);
  dialog.pm = h >= 12;
  ShowAmPm(hwnd);
  WinShowWindow(WinWindowFromID(hwnd, resources::ampmb), true);
  if (h == 0)
    h = 12;
  else if (h > 12)
    h -= 12;
  dialog.twelveHour = true;
  if (hour) WriteNumber(hwnd, resources::EDvalHH, h);
}

void SwitchToTwentyFourHours(HWND hwnd) {
  if (!dialog.twelveHour) return;
  const std::optional<unsigned> hour = ReadNumber(hwnd, resources::EDvalHH);
  unsigned h = FromTwelveHours(hour.value_or(0));
  if (h > 23) h -= 24;
  WinShowWindow(WinWindowFromID(hwnd, resources::ampmb), false);
  dialog.twelveHour = false;
  if (hour) WriteNumber(hwnd, resources::EDvalHH, h);
}

// The date and time the fields hold, or the first field (in the dialog's order) that
// holds no number or one its place in the clock's record cannot take.
struct Reading {
  DATETIME when;
  ULONG badField = 0;
};

Reading ReadFields(HWND hwnd) {
  Reading reading;
  DosGetDateTime(&reading.when);
  DATETIME& dt = reading.when;
  auto take = [&](ULONG field, unsigned limit, auto store) {
    const std::optional<unsigned> value = ReadNumber(hwnd, field);
    if (!value || *value > limit) {
      if (reading.badField == 0) reading.badField = field;
      return;
    }
    store(*value);
  };
  for (int slot = 0; slot < 3; ++slot) {
    const ULONG field = SlotFields[slot];
    if (slot == dialog.slotOf[Year])
      take(field, YearLimit, [&](unsigned v) { dt.year = static_cast<USHORT>(v); });
    else if (slot == dialog.slotOf[Month])
      take(field, ByteLimit, [&](unsigned v) { dt.month = static_cast<UCHAR>(v); });
    else
      take(field, ByteLimit, [&](unsigned v) { dt.day = static_cast<UCHAR>(v); });
  }
  take(resources::EDvalHH, ByteLimit, [&](unsigned h) {
    if (dialog.twelveHour) h = FromTwelveHours(h);
    if (h > 23) h -= 24;
    dt.hours = static_cast<UCHAR>(h);
  });
  take(resources::EDvalMM, ByteLimit, [&](unsigned v) { dt.minutes = static_cast<UCHAR>(v); });
  take(resources::EDvalSS, ByteLimit, [&](unsigned v) { dt.seconds = static_cast<UCHAR>(v); });
  return reading;
}

// The field to blame when the clock refuses the record: the first whose value no clock
// reading has, or the first field when the refusal was not about a value at all.
ULONG RefusedField(const DATETIME& dt) {
  using platform::ValidWallTime;
  using platform::WallTime;
  const bool yearOk = ValidWallTime(WallTime{.year = dt.year});
  const bool monthOk = dt.month >= 1 && dt.month <= 12;
  const bool dayOk =
      yearOk && monthOk ? ValidWallTime(WallTime{.year = dt.year, .month = dt.month, .day = dt.day})
                        : dt.day >= 1 && dt.day <= 31;
  std::array<bool, 3> partOk{yearOk, monthOk, dayOk};
  for (int slot = 0; slot < 3; ++slot) {
    for (int part = Year; part <= Day; ++part) {
      if (dialog.slotOf[part] == slot && !partOk[part]) return SlotFields[slot];
    }
  }
  if (dt.hours > 23) return resources::EDvalHH;
  if (dt.minutes > 59) return resources::EDvalMM;
  if (dt.seconds > 59) return resources::EDvalSS;
  return SlotFields[0];
}

// A date or time that cannot be set keeps the dialog open with the clock as it was, so
// the user sees that nothing happened and where to look.
void Refuse(HWND hwnd, ULONG field) {
  WinAlarm(HWND_DESKTOP, WA_ERROR);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, field));
}

void SetTheClock(HWND hwnd) {
  const Reading reading = ReadFields(hwnd);
  if (reading.badField != 0) {
    Refuse(hwnd, reading.badField);
    return;
  }
  if (DosSetDateTime(&reading.when) != NO_ERROR) {
    Refuse(hwnd, RefusedField(reading.when));
    return;
  }
  WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
}

MRESULT Command(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  switch (SHORT1FROMMP(mp1)) {
    case resources::EditOK:
      SetTheClock(hwnd);
      return nullptr;
    case resources::EditCancel:
      WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
      return nullptr;
    case resources::ampmb:
      dialog.pm = !dialog.pm;
      ShowAmPm(hwnd);
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, WM_COMMAND, mp1, mp2);
  }
}

MRESULT Control(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  if (SHORT2FROMMP(mp1) == BN_CLICKED) {
    if (SHORT1FROMMP(mp1) == resources::h12) {
      SwitchToTwelveHours(hwnd);
      return nullptr;
    }
    if (SHORT1FROMMP(mp1) == resources::h24) {
      SwitchToTwentyFourHours(hwnd);
      return nullptr;
    }
  }
  return WinDefDlgProc(hwnd, WM_CONTROL, mp1, mp2);
}

}  // namespace

void InitEditDlg() {
  velmora::RunOnce(editDlgReady, [] {
    InitLanguages();
    INIData_BEGIN();
    dialog.twelveHour = false;
    dialog.pm = false;
    dialog.fontBusy = false;
  });
}

void SetEditDlgIniName(std::span<const char> name) {
  CopyText({name.data(), strnlen(name.data(), name.size())}, dialog.iniName);
}

void OpenEditDlg(HWND owner, LangHandle language, const char* dateFormat) {
  dialog.language = language;
  OrderFields(dateFormat ? std::string_view(dateFormat, strnlen(dateFormat, 64)) : "");
  WinDlgBox(HWND_DESKTOP, owner, EditDlgProc, NULLHANDLE, resources::EditDlg, nullptr);
  dialog.language = nullptr;
}

MRESULT EditDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd);
      return nullptr;
    case WM_COMMAND:
      return Command(hwnd, mp1, mp2);
    case WM_CONTROL:
      return Control(hwnd, mp1, mp2);
    case WM_PRESPARAMCHANGED:
      if (dialog.fontBusy) break;
      dialog.fontBusy = true;
      RecordWindowFont(hwnd, EditDlgFontKind);
      dialog.fontBusy = false;
      return nullptr;
    case WM_CLOSE:
      INIData_StoreWindowPosition(hwnd, dialog.iniName.data(), PositionKey);
      break;
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
