// The Zone page's lines: the rule's description put into the language's sentences.
#include "zone/zonelines.h"

#include <cstddef>

#include "zone/configsys.h"

namespace {

constexpr std::size_t UnitWordCapacity = 32;

void Clear(ZoneLine& line) { line[0] = '\0'; }

void Notify(const ZoneView& view, CountdownUnit unit) {
  if (view.setNotifyLevel != nullptr) view.setNotifyLevel(unit);
}

void Refresh(ZoneView& view, LangHandle language, bool mayRefreshAgain);

void UpdateCountdown(ZoneView& view, LangHandle language, bool mayRefreshAgain) {
  if (!view.summer || view.summer->noSummerTime) return;
  const Countdown countdown = TimeToNextChange(*view.summer);
  if (countdown.amount == 0 && mayRefreshAgain) {
    // A fresh evaluation always lies ahead of the clock, so one more round is enough.
    Refresh(view, language, false);
    // The level follows the unit now shown: a level of days under a countdown in hours
    // would leave the line standing until the date changes.
    Notify(view, view.lastUnit);
    return;
  }
  if (countdown.unit != view.lastUnit) Notify(view, countdown.unit);
  char unitWord[UnitWordCapacity];
  GetText(language, CountdownUnitWords[countdown.unit], unitWord);
  view.lastUnit = countdown.unit;
  GetTextAN(language, "ZonePage.nextchange", unitWord, countdown.amount, view.nextChange);
}

void Refresh(ZoneView& view, LangHandle language, bool mayRefreshAgain) {
  char offsetText[TextCapacity] = "";
  char startText[TextCapacity] = "";
  char endText[TextCapacity] = "";
  DescribeZone(view.rule.get(), view.summer, offsetText, startText, endText);
  GetTextA(language, "ZonePage.YourZone", offsetText, view.yourZone);
  if (view.summer->noSummerTime) {
    GetText(language, "ZonePage.NoSummerTime", view.youAreOn);
    Clear(view.summerStarts);
    Clear(view.summerEnds);
    Clear(view.nextChange);
    return;
  }
  GetText(language, view.summer->summerNow ? "ZonePage.SummerNow" : "ZonePage.WinterNow",
          view.youAreOn);
  GetTextA(language, "ZonePage.SummerStarts", startText, view.summerStarts);
  GetTextA(language, "ZonePage.SummerEnds", endText, view.summerEnds);
  UpdateCountdown(view, language, mayRefreshAgain);
}

}  // namespace

bool ParseZoneText(ZoneView& view, std::span<const char> text) {
  if (HasControlCharacter(text)) text = {};
  view.valid = ParseZone(text, view.rule);
  return view.valid;
}

void WriteErrorLine(ZoneView& view, LangHandle language) {
  if (view.valid)
    Clear(view.tzError);
  else
    GetText(language, "ZonePage.TZerror", view.tzError);
}

void RefreshZoneLines(ZoneView& view, LangHandle language) { Refresh(view, language, true); }

void UpdateCountdownLine(ZoneView& view, LangHandle language) {
  UpdateCountdown(view, language, true);
}
