// Every key Velmora looks up, with the capacity of the buffer its text goes to.
#pragma once

#include <cstddef>

namespace lang {

// Ties the text keys to the buffer sizes their texts must fit, as compile-time constants without
// code of their own. The day and month arrays give LoadDayNames and LoadMonthNames a key by index,
// while the table below lists keys together with their capacities. Day and month keys stand in
// both places and nothing links the two, so a renamed key has to be changed in each.
struct LookedUpKey {
  const char* key;
  std::size_t capacity;  // the text must fit with its NUL
};

// Capacities count bytes with the NUL: 8 leaves 7 for the text, and "März" in UTF-8 already takes
// five.
inline constexpr std::size_t NameKeyCapacity = 8;
inline constexpr std::size_t UnitKeyCapacity = 32;
inline constexpr std::size_t TitleKeyCapacity = 256;
// Substituted values share this room, since ExpandText cuts the finished text to the buffer: 512
// leaves 511 bytes for both.
inline constexpr std::size_t PageKeyCapacity = 512;

// Sunday is index 0, and LoadDayNames writes to DayNames at the same index, so a new order here
// would put names on the wrong days.
inline constexpr const char* DayKeys[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Index 0 is unused, as in the month-name table.
inline constexpr const char* MonthKeys[13] = {nullptr, "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul",   "Aug", "Sep", "Oct", "Nov", "Dec"};

// The array takes its length from its rows, so a key can be added without changing a count.
inline constexpr LookedUpKey LookedUpKeys[] = {
    {"About.tab", PageKeyCapacity},
    {"About.1", PageKeyCapacity},
    {"About.2", PageKeyCapacity},
    {"About.3", PageKeyCapacity},
    {"About.4", PageKeyCapacity},
    {"ClockPage.tab", PageKeyCapacity},
    {"ClockPage.language", PageKeyCapacity},
    {"ClockPage.format", PageKeyCapacity},
    {"ClockPage.setclock", PageKeyCapacity},
    {"Sun", NameKeyCapacity},
    {"Mon", NameKeyCapacity},
    {"Tue", NameKeyCapacity},
    {"Wed", NameKeyCapacity},
    {"Thu", NameKeyCapacity},
    {"Fri", NameKeyCapacity},
    {"Sat", NameKeyCapacity},
    {"Jan", NameKeyCapacity},
    {"Feb", NameKeyCapacity},
    {"Mar", NameKeyCapacity},
    {"Apr", NameKeyCapacity},
    {"May", NameKeyCapacity},
    {"Jun", NameKeyCapacity},
    {"Jul", NameKeyCapacity},
    {"Aug", NameKeyCapacity},
    {"Sep", NameKeyCapacity},
    {"Oct", NameKeyCapacity},
    {"Nov", NameKeyCapacity},
    {"Dec", NameKeyCapacity},
    {"EditDlg.Title", PageKeyCapacity},
    {"Buttons.OK", PageKeyCapacity},
    {"Buttons.Cancel", PageKeyCapacity},
    {"EditDlg.NotNumber", PageKeyCapacity},
    {"EditDlg.BadYear", PageKeyCapacity},
    {"EditDlg.BadMonth", PageKeyCapacity},
    {"EditDlg.BadDay", PageKeyCapacity},
    {"EditDlg.BadHour", PageKeyCapacity},
    {"EditDlg.BadMinute", PageKeyCapacity},
    {"EditDlg.BadSecond", PageKeyCapacity},
    {"EditDlg.NotSet", PageKeyCapacity},
    {"Fonts.Title", PageKeyCapacity},
    {"Fonts.Menu", PageKeyCapacity},
    {"Fonts.Bold", PageKeyCapacity},
    {"Fonts.Italic", PageKeyCapacity},
    {"Fonts.Hint", PageKeyCapacity},
    {"Main.Title", TitleKeyCapacity},
    {"ZonePage.tab", PageKeyCapacity},
    {"days", UnitKeyCapacity},
    {"hours", UnitKeyCapacity},
    {"minutes", UnitKeyCapacity},
    {"seconds", UnitKeyCapacity},
    {"ZonePage.nextchange", PageKeyCapacity},
    {"ZonePage.TZerror", PageKeyCapacity},
    {"ZonePage.YourZone", PageKeyCapacity},
    {"ZonePage.NoSummerTime", PageKeyCapacity},
    {"ZonePage.SummerNow", PageKeyCapacity},
    {"ZonePage.WinterNow", PageKeyCapacity},
    {"ZonePage.SummerStarts", PageKeyCapacity},
    {"ZonePage.SummerEnds", PageKeyCapacity},
};

}  // namespace lang
