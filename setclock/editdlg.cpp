// The clock-setting dialog EditDlg: the date fields in the order of the user's date format,
// the time in 24-hour or 12-hour style, and the clock set from them.
#include "setclock/editdlg.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pages/windowfont.h"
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

void GiveStoredFont(HWND hwnd) {
  std::array<char, FontCapacity> font{};
  StoredFont(EditDlgFontKind, font);
  GiveWindowFont(hwnd, font.data());
}

// The top-level window the dialog's owner sits in: the main window for the Clock page.
HWND OwnerFrame(HWND hwnd) {
  HWND window = WinQueryWindow(hwnd, QW_OWNER);
  while (window && window != HWND_DESKTOP) {
    const HWND parent = WinQueryWindow(window, QW_PARENT);
    if (parent == HWND_DESKTOP || parent == 0) return window;
    window = parent;
  }
  return 0;
}

// The dialog opens over the window it belongs to, wherever that has been moved; its stored
// place gives way to that.
void CentreOverOwner(HWND hwnd) {
  const HWND frame = OwnerFrame(hwnd);
  SWP over, own;
  if (!frame || !WinQueryWindowPos(frame, &over) || !WinQueryWindowPos(hwnd, &own)) return;
  WinSetWindowPos(hwnd, 0, over.x + (over.cx - own.cx) / 2, over.y + (over.cy - own.cy) / 2, 0, 0,
                  SWP_MOVE);
}

void InitDialog(HWND hwnd) {
  INIData_SetInitialWindowPosition(hwnd, dialog.iniName.data(), PositionKey);
  CentreOverOwner(hwnd);
  GiveStoredFont(hwnd);

  // The caller handed over the current language within this same call, and nothing can
  // switch it while the dialog blocks the pages: the refusals' texts use it too.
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

// Why a value was refused, each with the text that tells the user.
enum class Fault { NotNumber, Year, Month, Day, Hour, Minute, Second, NotSet };

struct Refusal {
  ULONG field = 0;  // 0: nothing refused
  Fault fault = Fault::NotNumber;
  unsigned value = 0;  // the value refused, for the texts that name it
};

// The date and time the fields hold, or the first field (in the dialog's order) that holds
// no number or one its place in the clock's record cannot take.
struct Reading {
  DATETIME when;
  Refusal refusal;
};

Reading ReadFields(HWND hwnd) {
  Reading reading;
  DosGetDateTime(&reading.when);
  DATETIME& dt = reading.when;
  auto take = [&](ULONG field, unsigned limit, Fault fault, auto store) {
    const std::optional<unsigned> value = ReadNumber(hwnd, field);
    if (!value || *value > limit) {
      if (reading.refusal.field == 0)
        reading.refusal = {field, value ? fault : Fault::NotNumber, value.value_or(0)};
      return;
    }
    store(*value);
  };
  for (int slot = 0; slot < 3; ++slot) {
    const ULONG field = SlotFields[slot];
    if (slot == dialog.slotOf[Year])
      take(field, YearLimit, Fault::Year, [&](unsigned v) { dt.year = static_cast<USHORT>(v); });
    else if (slot == dialog.slotOf[Month])
      take(field, ByteLimit, Fault::Month, [&](unsigned v) { dt.month = static_cast<UCHAR>(v); });
    else
      take(field, ByteLimit, Fault::Day, [&](unsigned v) { dt.day = static_cast<UCHAR>(v); });
  }
  take(resources::EDvalHH, ByteLimit, Fault::Hour, [&](unsigned h) {
    if (dialog.twelveHour) h = FromTwelveHours(h);
    if (h > 23) h -= 24;
    dt.hours = static_cast<UCHAR>(h);
  });
  take(resources::EDvalMM, ByteLimit, Fault::Minute,
       [&](unsigned v) { dt.minutes = static_cast<UCHAR>(v); });
  take(resources::EDvalSS, ByteLimit, Fault::Second,
       [&](unsigned v) { dt.seconds = static_cast<UCHAR>(v); });
  return reading;
}

// The field to blame when the clock refuses the record: the first whose value no clock
// reading has, or the first field when the refusal was not about a value at all.
Refusal RefusedField(HWND hwnd, const DATETIME& dt) {
  using platform::ValidWallTime;
  using platform::WallTime;
  const bool yearOk = ValidWallTime(WallTime{.year = dt.year});
  const bool monthOk = dt.month >= 1 && dt.month <= 12;
  const bool dayOk =
      yearOk && monthOk ? ValidWallTime(WallTime{.year = dt.year, .month = dt.month, .day = dt.day})
                        : dt.day >= 1 && dt.day <= 31;
  const std::array<bool, 3> partOk{yearOk, monthOk, dayOk};
  constexpr std::array<Fault, 3> partFault{Fault::Year, Fault::Month, Fault::Day};
  const std::array<unsigned, 3> partValue{dt.year, dt.month, dt.day};
  for (int slot = 0; slot < 3; ++slot) {
    for (int part = Year; part <= Day; ++part) {
      if (dialog.slotOf[part] == slot && !partOk[part])
        return {SlotFields[slot], partFault[part], partValue[part]};
    }
  }
  // The hour as typed: the one the clock got may have had 24 taken off it.
  if (dt.hours > 23)
    return {resources::EDvalHH, Fault::Hour, ReadNumber(hwnd, resources::EDvalHH).value_or(dt.hours)};
  if (dt.minutes > 59) return {resources::EDvalMM, Fault::Minute, dt.minutes};
  if (dt.seconds > 59) return {resources::EDvalSS, Fault::Second, dt.seconds};
  return {SlotFields[0], Fault::NotSet, 0};
}

// The texts that say why, in the order of Fault. The year's names the clock's range.
constexpr std::array<const char*, 8> FaultKeys{
    "EditDlg.NotNumber", "EditDlg.BadYear",   "EditDlg.BadMonth",  "EditDlg.BadDay",
    "EditDlg.BadHour",   "EditDlg.BadMinute", "EditDlg.BadSecond", "EditDlg.NotSet"};

// A date or time that cannot be set keeps the dialog open with the clock as it was: the
// alarm sounds, a message box says why, and the focus is on the field to mend.
void Refuse(HWND hwnd, const Refusal& refusal) {
  WinAlarm(HWND_DESKTOP, WA_ERROR);
  const std::string first = std::to_string(platform::FirstClockYear);
  const std::string last = std::to_string(platform::LastClockYear);
  std::array<char, TextCapacity> why{};
  // A language without the text says nothing rather than the bare years.
  if (!ExpandText(dialog.language, FaultKeys[static_cast<int>(refusal.fault)], first.c_str(),
                  last.c_str(), refusal.value, why))
    why[0] = '\0';
  std::array<char, TextCapacity> title{};
  GetText(dialog.language, "EditDlg.Title", title);
  WinMessageBox(HWND_DESKTOP, hwnd, why.data(), title.data(), 0, MB_OK | MB_ERROR | MB_MOVEABLE);
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, refusal.field));
}

void SetTheClock(HWND hwnd) {
  const Reading reading = ReadFields(hwnd);
  if (reading.refusal.field != 0) {
    Refuse(hwnd, reading.refusal);
    return;
  }
  if (DosSetDateTime(&reading.when) != NO_ERROR) {
    Refuse(hwnd, RefusedField(hwnd, reading.when));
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
      GiveStoredFont(hwnd);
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
