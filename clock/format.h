// Date and time formatting by a user's format text.
//
//   FormatDateTime(Saturday 2000-01-01 10:00, zone -600, "ddd, dd-mmm-yyyy zz:zz")
//     -> "Sat, 01-Jan-2000 +10:00"
//
// Codes: AM/PM, HH (any case mix), MM, SS (any case mix), ddd, dd, mmm, mm, yyyy, yy, zz;
// every other character is copied. "AM" or "PM" anywhere in the format selects 12-hour
// hours. The first "zz" gives the zone's sign and hours, later ones its minutes.
#pragma once

#include <span>

#include "platform/dos/os2def.h"

inline constexpr int NameCapacity = 8;
using NameText = char[NameCapacity];

// Filled from the current language; empty names give no characters.
extern NameText DayNames[7];     // 0 = Sunday
extern NameText MonthNames[13];  // 1 = January; entry 0 unused

void InitFormatting();

// Writes at most out.size() characters; a NUL follows when there is room.
void FormatDateTime(const DATETIME& dt, std::span<const char> format, std::span<char> out);
