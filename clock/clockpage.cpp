// The Clock page: the timer tick that draws the date and time lines and tells the main
// window of date and time changes, the format and language fields, the stored settings.
#include "clock/clockpage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "pages/windowfont.h"
#include "clock/format.h"
#include "lang/choice.h"
#include "pages/fontstore.h"
#include "pages/frame.h"
#include "pages/text.h"
#include "platform/dos/dos.h"
#include "platform/inidata/inidata.h"
#include "resources/ids.h"
#include "setclock/editdlg.h"
#include "support/init.h"

namespace {

using pages::CopyText;

// Runs the Clock page of the notebook: draws the time, applies edits to the format and language
// fields and stores them. Its state sits in the one clockPage object. InitClockPage and
// SetClockIniName must have run before CreateClockPage, as loading the dialog already reads the
// settings file. After that a timer calls ClockTick, which compares the time with the previous
// reading and posts date or time messages to the main window. SaveClockSettings writes the formats
// and the language when they differ from the remembered values.
constexpr std::size_t FormatCapacity = 64;
constexpr std::size_t LanguageFieldCapacity = 33;  // a code of 32 and the NUL the field adds
constexpr std::size_t LanguageSettingCapacity = 32;
constexpr std::size_t BigFontCapacity = 256;
constexpr ULONG TimerId = 1;
// Four ticks a second, so a new second shows about a quarter of a second late at worst; ClockTick
// skips the time line while the second is the same.
constexpr ULONG TickMilliseconds = 250;

constexpr char DefaultLanguage[] = "en";
constexpr char DefaultDateFormat[] = "ddd, dd-mmm-yyyy zz:zz";
constexpr char DefaultTimeFormat[] = "HH:MM and SS seconds";
constexpr char DefaultBigFont[] = "14.Helvetica";
constexpr char DefaultTabText[] = "Clock";
// Fills the remembered values until a stored one is read. A setting absent from the file thus
// differs from its field, and closing writes it: "?" against "en", for instance.
constexpr char NothingRead[] = "?";

using FormatText = std::array<char, FormatCapacity>;

struct ClockPageState {
  HWND notebook = 0;
  HWND mainWindow = 0;
  HWND page = 0;
  ULONG pageId = 0;
  std::array<char, SettingsNameCapacity> iniName{};
  FormatText dateFormat{};
  FormatText timeFormat{};
  std::array<char, LanguageSettingCapacity> rememberedLanguage{};
  // The last code in the language field that named a language: what closing stores, so that
  // a code typed after it that names none does not lose the user's choice.
  std::array<char, LanguageSettingCapacity> namedLanguage{};
  FormatText rememberedDateFormat{};
  FormatText rememberedTimeFormat{};
  std::array<char, BigFontCapacity> bigFont{};
  DATETIME previous{};
  ULONG notifyLevel = CountdownDays;
  bool fontBusy = false;
};

ClockPageState clockPage;
bool clockReady = false;

std::string_view TextOf(std::span<const char> text) {
  // The text ends at the first NUL or at the array's end, so a completely filled array needs no
  // terminator.
  return {text.data(), strnlen(text.data(), text.size())};
}

// Values no clock reading has: the next tick draws both lines and reports a date change.
void ForgetPreviousReading() {
  clockPage.previous = DATETIME{};
  clockPage.previous.day = 0;
  clockPage.previous.hours = 25;
  clockPage.previous.minutes = 60;
  clockPage.previous.seconds = 60;
}

// Posted, not sent: the main window acts on it only after the tick or edit that reports it has
// finished.
void Post(ULONG message) { WinPostMsg(clockPage.mainWindow, message, MPFROMLONG(1), nullptr); }

template <std::size_t N>
void QueryField(ULONG id, std::array<char, N>& text) {
  // Cleared first, as the array is later passed on whole and should hold no tail of a longer
  // earlier text. The size given below counts the NUL, so at most N - 1 characters arrive.
  text.fill('\0');
  WinQueryDlgItemText(clockPage.page, id, static_cast<LONG>(N), text.data());
}

void TakeCurrentLanguage() {
  LangHandle language = nullptr;
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(language, code);
  SetClockPageTexts(language);
}

// The stored format, remembered so that closing writes it only when it was changed; else
// the default.
void LoadFormat(HINI ini, bool valid, const char* key, const char* fallback, FormatText& format,
                FormatText& remembered) {
  // When the default is used, remembered keeps its "?", so closing stores the default as well.
  if (valid && INIData_INIGetString(ini, "$SYS", key, format.data(), format.size()))
    remembered = format;
  else
    CopyText(fallback, format);
}

void LoadClockSettings(HWND page) {
  HINI ini = INIData_OpenINIFile(clockPage.iniName.data());
  // The flag guards the reads below, so without a usable file the language and both formats take
  // their defaults.
  const bool valid = INIData_INIValid(ini);

  std::array<char, LanguageSettingCapacity> code{};
  if (valid && INIData_INIGetString(ini, "$SYS", "language", code.data(), code.size()))
    CopyText(TextOf(code), clockPage.rememberedLanguage);
  else
    CopyText(DefaultLanguage, code);
  // Starts as the loaded code even if that names no language. Closing without a valid edit then
  // finds it equal to the remembered one and leaves the stored setting alone.
  CopyText(TextOf(code), clockPage.namedLanguage);
  WinSetDlgItemText(page, resources::language, code.data());
  if (ChooseLanguage(code)) TakeCurrentLanguage();

  LoadFormat(ini, valid, "dateformat", DefaultDateFormat, clockPage.dateFormat,
             clockPage.rememberedDateFormat);
  WinSetDlgItemText(page, resources::dateformat, clockPage.dateFormat.data());
  LoadFormat(ini, valid, "timeformat", DefaultTimeFormat, clockPage.timeFormat,
             clockPage.rememberedTimeFormat);
  WinSetDlgItemText(page, resources::timeformat, clockPage.timeFormat.data());

  INIData_CloseINIFile(ini);
}

void LoadBigFont() {
  HINI ini = INIData_OpenINIFile(clockPage.iniName.data());
  if (INIData_INIValid(ini)) {
    // An empty stored name counts as missing. SaveClockSettings writes this text back, so the
    // default reaches the file too.
    if (!INIData_INIGetString(ini, "Font", "BigFont", clockPage.bigFont.data(),
                              clockPage.bigFont.size()) ||
        clockPage.bigFont[0] == '\0')
      CopyText(DefaultBigFont, clockPage.bigFont);
  }
  INIData_CloseINIFile(ini);
}

void InitDialog(HWND page) {
  // Set here, before WinLoadDlg has returned the handle to CreateClockPage, because the loading
  // below already draws on the page through clockPage.page.
  clockPage.page = page;
  LoadClockSettings(page);
  WinSetDlgItemText(page, resources::clockdebug, "");
  LoadBigFont();
  // The tick run by the language choice above came before the formats were known and
  // drew the lines with empty ones; the next tick must draw both again.
  ForgetPreviousReading();
}

bool SameCode(std::string_view a, std::string_view b) {
  // Letter case does not matter, so "EN" equals "en", while texts of different length are unequal.
  // The casts are needed because toupper is undefined for negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

void LanguageEdited() {
  std::array<char, LanguageFieldCapacity> code{};
  QueryField(resources::language, code);
  const bool switched = ChooseLanguage(code);
  LangHandle language = nullptr;
  std::array<char, LanguageCodeCapacity> current{};
  CurrentLanguage(language, current);
  // Compares with the current language instead of relying on switched, so that a code for the
  // language already in use is kept too, spelled as the user typed it.
  if (SameCode(TextOf(code), TextOf(current))) CopyText(TextOf(code), clockPage.namedLanguage);
  if (!switched) return;
  // The page renews its own texts before the main window is told of the switch.
  TakeCurrentLanguage();
  Post(UM_LANGUAGECHANGED);
}

void OpenClockSetting() {
  FormatText format{};
  // Read into a local from the field, so the dialog gets the format as it now stands on the page.
  QueryField(resources::dateformat, format);
  // Asked now rather than kept: a language switch frees the table it replaces.
  LangHandle language = nullptr;
  std::array<char, LanguageCodeCapacity> code{};
  CurrentLanguage(language, code);
  OpenEditDlg(clockPage.page, language, format.data());
  // Posted without asking whether the clock was really changed.
  Post(UM_DATECHANGED);
}

MRESULT Control(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  // mp1 carries the control's id in its low half and the notification code in its high half.
  if (SHORT2FROMMP(mp1) != EN_CHANGE) return WinDefDlgProc(hwnd, WM_CONTROL, mp1, mp2);
  switch (SHORT1FROMMP(mp1)) {
    case resources::language:
      LanguageEdited();
      return nullptr;
    case resources::dateformat:
      QueryField(resources::dateformat, clockPage.dateFormat);
      // Day 0 differs from every real day, so the next tick posts UM_DATECHANGED and the main
      // window hears of the new format.
      clockPage.previous.day = 0;
      return nullptr;
    case resources::timeformat:
      // No reset is needed here: the new format shows when the second next changes.
      QueryField(resources::timeformat, clockPage.timeFormat);
      return nullptr;
    default:
      return WinDefDlgProc(hwnd, WM_CONTROL, mp1, mp2);
  }
}

void SaveIfChanged(HINI ini, HWND page, const char* key, ULONG field,
                   std::span<const char> remembered) {
  // Zeroed because the whole array of 64 bytes is handed to the settings file, not just the text
  // in it. The comparison below stops at the NUL, so the padding does not count as a change.
  std::array<char, FormatCapacity> text{};
  WinQueryDlgItemText(page, field, static_cast<LONG>(text.size()), text.data());
  if (TextOf(text) != TextOf(remembered))
    INIData_INIPutString(ini, "$SYS", key, text.data(), text.size());
}

}  // namespace

void InitClockPage() {
  // The flag keeps a second call from putting "?" back over remembered values that have since been
  // read, which would make closing write unchanged settings.
  velmora::RunOnce(clockReady, [] {
    // The page services' step belongs to the main window, which hands it the font store.
    InitLanguages();
    INIData_BEGIN();
    InitFormatting();
    InitEditDlg();
    CopyText(NothingRead, clockPage.rememberedLanguage);
    CopyText(NothingRead, clockPage.rememberedDateFormat);
    CopyText(NothingRead, clockPage.rememberedTimeFormat);
    ForgetPreviousReading();
    clockPage.notifyLevel = CountdownDays;
    clockPage.fontBusy = false;
  });
}

void SetClockIniName(std::span<const char> name) { CopyText(TextOf(name), clockPage.iniName); }

HWND CreateClockPage(HWND notebook, ULONG& pageSlot) {
  clockPage.notebook = notebook;
  // Messages go to the notebook's parent, so the notebook must be a direct child of the window
  // that handles them.
  clockPage.mainWindow = WinQueryWindow(notebook, QW_PARENT);
  clockPage.page =
      WinLoadDlg(notebook, notebook, ClockPageProc, NULLHANDLE, resources::ClockPage, nullptr);
  clockPage.pageId = LONGFROMMR(WinSendMsg(notebook, BKM_INSERTPAGE, nullptr,
                                           MPFROM2SHORT(BKA_MAJOR | BKA_AUTOPAGESIZE, BKA_FIRST)));
  pageSlot = clockPage.pageId;
  // The tab shows this text until SetClockPageTexts next runs with the new page id.
  WinSendMsg(notebook, BKM_SETTABTEXT, MPFROMLONG(clockPage.pageId), MPFROMP(DefaultTabText));
  WinSendMsg(notebook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(clockPage.pageId),
             MPFROMHWND(clockPage.page));
  WinSetWindowPos(clockPage.page, 0, 0, 0, 0, 0, SWP_MOVE);
  // Started last, so that the first WM_TIMER finds the page id and the window in place.
  WinStartTimer(PMAnchor(), clockPage.page, TimerId, TickMilliseconds);
  return clockPage.page;
}

MRESULT ClockPageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      InitDialog(hwnd);
      return nullptr;
    case WM_TIMER:
      ClockTick();
      return nullptr;
    case WM_PRESPARAMCHANGED:
      // If recording the font changes the window's font again, this message comes back while the
      // flag is set. It then goes to the default handler, which ends the recursion.
      if (clockPage.fontBusy) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      clockPage.fontBusy = true;
      RecordWindowFont(hwnd, PageFontKind);
      clockPage.fontBusy = false;
      return nullptr;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) != resources::setclock) break;
      OpenClockSetting();
      return nullptr;
    case WM_CONTROL:
      return Control(hwnd, mp1, mp2);
    default:
      break;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void ClockTick() {
  DATETIME now;
  // One reading serves both lines, the messages and the stored previous value, so they cannot
  // disagree when a second ends in between.
  DosGetDateTime(&now);
  std::array<char, FormatCapacity> line{};
  FormatDateTime(now, clockPage.dateFormat, line);
  // The text call needs a NUL, so a result that fills all 64 bytes is cut to 63.
  line.back() = '\0';
  // Drawn on every tick without a test, so an edited date format shows at the next one.
  WinSetDlgItemText(clockPage.page, resources::date, line.data());
  if (now.seconds != clockPage.previous.seconds) {
    // The array still holds the date line, whose tail must not follow a shorter time.
    line.fill('\0');
    FormatDateTime(now, clockPage.timeFormat, line);
    line.back() = '\0';
    WinSetDlgItemText(clockPage.page, resources::time, line.data());
  }
  // A new day is reported by this message alone; no UM_TIMECHANGED is posted in the same tick,
  // although the hour has usually changed too.
  if (now.day != clockPage.previous.day) {
    Post(UM_DATECHANGED);
  } else {
    const ULONG level = clockPage.notifyLevel;
    // Hours count at every level but CountdownDays, minutes from CountdownMinutes up and seconds
    // from CountdownSeconds up. The tests are for inequality, so a clock that is set back is
    // noticed like one that moves on.
    const bool changed = (now.hours != clockPage.previous.hours && level != CountdownDays) ||
                         (level >= CountdownMinutes && now.minutes != clockPage.previous.minutes) ||
                         (level >= CountdownSeconds && now.seconds != clockPage.previous.seconds);
    if (changed) Post(UM_TIMECHANGED);
  }
  // Stored last, because the comparisons above need the old reading.
  clockPage.previous = now;
}

// The handle is used at once and never kept: a language switch may free it afterwards.
void SetClockPageTexts(LangHandle language) {
  std::array<char, TextCapacity> text{};
  GetText(language, "ClockPage.tab", text);
  // Sent, not posted, so the notebook has dealt with the text before the buffer is reused for the
  // next label.
  WinSendMsg(clockPage.notebook, BKM_SETTABTEXT, MPFROMLONG(clockPage.pageId),
             MPFROMP(text.data()));
  GetText(language, "ClockPage.language", text);
  WinSetDlgItemText(clockPage.page, resources::langlabel, text.data());
  GetText(language, "ClockPage.format", text);
  WinSetDlgItemText(clockPage.page, resources::format, text.data());
  GetText(language, "ClockPage.setclock", text);
  WinSetDlgItemText(clockPage.page, resources::setclock, text.data());
  // Ticks at once, so the date line follows the new language without waiting for the timer.
  ClockTick();
}

// The date and time lines keep their large size in any face.
void SetClockPageFont(const char* font) {
  constexpr std::array<ULONG, 2> LargeLines{resources::date, resources::time};
  GiveWindowFont(clockPage.page, font, LargeLines);
}

void SaveClockSettings(HWND page) {
  HINI ini = INIData_OpenINIFile(clockPage.iniName.data());
  // Without a valid file nothing is stored, but the handle is still closed.
  if (!INIData_INIValid(ini)) {
    INIData_CloseINIFile(ini);
    return;
  }
  INIData_INIPutString(ini, "Font", "BigFont", clockPage.bigFont.data(), clockPage.bigFont.size());
  // The code that named the language on screen, not a later one that names none.
  const std::array<char, LanguageSettingCapacity>& code = clockPage.namedLanguage;
  if (TextOf(code) != TextOf(clockPage.rememberedLanguage))
    INIData_INIPutString(ini, "$SYS", "language", code.data(), code.size());
  // Reads the field from the page's window, so saving must happen while the page still exists.
  SaveIfChanged(ini, page, "dateformat", resources::dateformat, clockPage.rememberedDateFormat);
  SaveIfChanged(ini, page, "timeformat", resources::timeformat, clockPage.rememberedTimeFormat);
  INIData_CloseINIFile(ini);
}

// Takes effect at the next tick, which reads the level afresh.
void SetNotifyLevel(CountdownUnit level) { clockPage.notifyLevel = level; }
