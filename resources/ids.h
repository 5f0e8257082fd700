// The program's dialog templates and their control ids, by the names the modules use.
#pragma once

#include "platform/dos/os2def.h"

namespace resources {

// Main window.
inline constexpr ULONG BigFrame = 200;
inline constexpr ULONG notebook = 201;

// About page.
inline constexpr ULONG AboutPage = 800;
inline constexpr ULONG About1 = 801;
inline constexpr ULONG About2 = 802;
inline constexpr ULONG About3 = 803;
// The gap after 803 is taken: the About template gives 804 to 806 and 808 to fixed text lines by
// bare number, so a new id on this page must avoid those too.
inline constexpr ULONG About4 = 807;

// Clock page.
inline constexpr ULONG ClockPage = 1100;
inline constexpr ULONG langlabel = 1101;
inline constexpr ULONG language = 1102;
inline constexpr ULONG date = 1103;
inline constexpr ULONG time = 1104;
inline constexpr ULONG clockdebug = 1105;
inline constexpr ULONG format = 1106;
inline constexpr ULONG dateformat = 1107;
inline constexpr ULONG timeformat = 1108;
inline constexpr ULONG setclock = 1109;

// Zone page.
inline constexpr ULONG ZonePage = 1200;
inline constexpr ULONG TZ = 1204;
inline constexpr ULONG TZlabel = 1207;
inline constexpr ULONG TZerror = 1208;
inline constexpr ULONG YTZ = 1209;
inline constexpr ULONG YouAreOn = 1210;
inline constexpr ULONG SummerStarts = 1211;
inline constexpr ULONG SummerEnds = 1212;
inline constexpr ULONG nextchange = 1213;

// Clock-setting dialog.
inline constexpr ULONG EditDlg = 1300;
inline constexpr ULONG EditOK = 1301;
inline constexpr ULONG EDlabel1 = 1302;
inline constexpr ULONG EDlabel2 = 1303;
inline constexpr ULONG EDlabel3 = 1304;
inline constexpr ULONG EditCancel = 1308;
inline constexpr ULONG ampmb = 1309;
// These three run against the screen order: 1314 labels the hours, 1313 the minutes and 1312 the
// seconds.
inline constexpr ULONG EDlabel6 = 1312;
inline constexpr ULONG EDlabel5 = 1313;
inline constexpr ULONG EDlabel4 = 1314;
inline constexpr ULONG h12 = 1319;
inline constexpr ULONG h24 = 1320;
// The first three fields are places from left to right, not fixed parts of the date. With the
// format "dd.mm.yy" OrderFields puts the day in EDval1 and the year in EDval3. The template uses
// 1315 to 1318 for the separators between fields.
inline constexpr ULONG EDval1 = 1323;
inline constexpr ULONG EDval2 = 1324;
inline constexpr ULONG EDval3 = 1325;
inline constexpr ULONG EDvalHH = 1326;
inline constexpr ULONG EDvalMM = 1327;
inline constexpr ULONG EDvalSS = 1328;

}  // namespace resources
