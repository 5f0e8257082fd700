// The six lines the Zone page shows for a TZ text, composed from a language's texts.
//
//   "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600" on 15 January 2024 12:00:
//     tzError       empty (the text is valid; else "ZonePage.TZerror")
//     yourZone      "ZonePage.YourZone", %a = "+0100"
//     youAreOn      "ZonePage.WinterNow" ("ZonePage.SummerNow", "ZonePage.NoSummerTime")
//     summerStarts  "ZonePage.SummerStarts", %a = "Sun, 2024-Mar-31"
//     summerEnds    "ZonePage.SummerEnds", %a = "Sun, 2024-Oct-27"
//     nextChange    "ZonePage.nextchange", %a = "days" (the unit's word), %1 = 76
//
// A missing key gives what the language module gives: the empty text, or the %a text
// alone. A zone without summer time (or an invalid text) leaves the last three lines empty.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "lang/language.h"
#include "zone/rules.h"

using ZoneLine = std::array<char, TextCapacity>;

// What the Zone page keeps between its refreshes, apart from its windows.
struct ZoneView {
  std::unique_ptr<ZoneRule> rule;
  std::unique_ptr<SummerInfo> summer;
  bool valid = false;
  CountdownUnit lastUnit = CountdownDays;
  // Told the unit of the countdown whenever it changes (the Clock page's notify level).
  void (*setNotifyLevel)(CountdownUnit unit) = nullptr;

  ZoneLine tzError{};
  ZoneLine yourZone{};
  ZoneLine youAreOn{};
  ZoneLine summerStarts{};
  ZoneLine summerEnds{};
  ZoneLine nextChange{};
};

// valid := ParseZone of the text. A control character would end the "SET TZ=" line in
// CONFIG.SYS early and could add lines of its own, so a text holding one is invalid.
bool ParseZoneText(ZoneView& view, std::span<const char> text);
// tzError: empty when valid, else "ZonePage.TZerror".
void WriteErrorLine(ZoneView& view, LangHandle language);
// Evaluates the rule (storing the offset in force in the clock) and rewrites every line
// but tzError.
void RefreshZoneLines(ZoneView& view, LangHandle language);
// Rewrites nextChange; once the change has been reached, refreshes everything instead,
// which moves the countdown on to the following change.
void UpdateCountdownLine(ZoneView& view, LangHandle language);
