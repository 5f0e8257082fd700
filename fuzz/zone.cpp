// Fuzz target: any TZ text through ParseZone; every accepted one evaluated and described on
// a manual clock at a time the input chooses, its change dates and countdown checked.
//
// Input: year offset, month, day, hour, minute, second, capacities of the three texts,
// a year for RuleDate, then the TZ text (the rest, not NUL-terminated).
#include <memory>
#include <string_view>

#include "clock/format.h"
#include "fuzz/target.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "zone/calendar.h"
#include "zone/rules.h"

namespace {

constexpr std::size_t BigText = 64;

platform::WallTime ChooseTime(fuzz::Input& in) {
  platform::WallTime t;
  t.year = static_cast<int>(1980 + in.InRange(0, 99));
  t.month = static_cast<int>(in.InRange(1, 12));
  t.day = static_cast<int>(in.InRange(1, 31));
  t.hour = static_cast<int>(in.InRange(0, 23));
  t.minute = static_cast<int>(in.InRange(0, 59));
  t.second = static_cast<int>(in.InRange(0, 59));
  while (!platform::ValidWallTime(t)) --t.day;
  return t;
}

bool CompletePoint(const TimePoint& p) {
  TimePoint weekday = p;
  FillWeekday(weekday);
  return p.dayOfYear < DaysInYear(p.year) && p.minuteOfDay <= 1439 && p.weekday == weekday.weekday;
}

// The text in a buffer of the given capacity is the start of the full text, and ends with
// a NUL when there is room for one.
bool CutOf(fuzz::GuardedBuffer& small, const char* full) {
  const std::string_view whole(full);
  for (std::size_t i = 0; i < small.size(); ++i) {
    if (i == whole.size()) return small.data()[i] == '\0';
    if (small.data()[i] != whole[i]) return false;
  }
  return small.GuardsIntact();
}

void CheckChangeRule(const ChangeRule& change, ULONG year) {
  VELMORA_FUZZ_CHECK(CompletePoint(RuleDate(year, change)));
  VELMORA_FUZZ_CHECK(RuleDate(year, change).year == year);
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzZone) {
  InitZoneRules();
  fuzz::Input in(data, size);
  const platform::WallTime now = ChooseTime(in);
  const std::size_t offsetCapacity = in.InRange(0, 12);
  const std::size_t startCapacity = in.InRange(0, 24);
  const std::size_t endCapacity = in.InRange(0, 24);
  const ULONG anyYear = in.Integral<USHORT>();
  // Exactly the text's bytes: a read past its end is a sanitizer finding.
  const std::vector<char> text = in.Rest();

  platform::InstallTimeSource(std::make_unique<platform::ManualClock>(now));

  std::unique_ptr<ZoneRule> rule;
  const bool accepted = ParseZone(text, rule);
  VELMORA_FUZZ_CHECK(rule != nullptr && rule->valid == accepted);

  std::unique_ptr<SummerInfo> summer;
  fuzz::GuardedBuffer offsetText(offsetCapacity, '#');
  fuzz::GuardedBuffer startText(startCapacity, '#');
  fuzz::GuardedBuffer endText(endCapacity, '#');
  DescribeZone(rule.get(), summer, {offsetText.data(), offsetText.size()},
               {startText.data(), startText.size()}, {endText.data(), endText.size()});
  VELMORA_FUZZ_CHECK(summer != nullptr);
  VELMORA_FUZZ_CHECK(offsetText.GuardsIntact() && startText.GuardsIntact() &&
                     endText.GuardsIntact());
  if (!accepted) {
    VELMORA_FUZZ_CHECK(summer->noSummerTime);
    VELMORA_FUZZ_CHECK(CutOf(offsetText, InvalidOffsetText));
    return 0;
  }

  // Both offsets must fit the clock's 16-bit zone field.
  const LONG summerOffset = rule->baseOffset - rule->shift;
  VELMORA_FUZZ_CHECK(rule->baseOffset >= -32768 && rule->baseOffset <= 32767);
  VELMORA_FUZZ_CHECK(summerOffset >= -32768 && summerOffset <= 32767);

  const ZoneEvaluation evaluation = EvaluateZone(*rule, summer);
  char fullOffset[BigText] = {};
  FormatZoneOffset(evaluation.offset, fullOffset);
  VELMORA_FUZZ_CHECK(CutOf(offsetText, fullOffset));

  const TimePoint present = CurrentTimePoint();
  for (const ULONG year : {present.year, present.year + 1, anyYear}) {
    CheckChangeRule(rule->start, year);
    CheckChangeRule(rule->end, year);
  }

  if (summer->noSummerTime) {
    VELMORA_FUZZ_CHECK(evaluation.offset == rule->baseOffset && !summer->summerNow);
    return 0;
  }
  VELMORA_FUZZ_CHECK(evaluation.offset == (summer->summerNow ? summerOffset : rule->baseOffset));
  DATETIME clock{};
  DosGetDateTime(&clock);
  VELMORA_FUZZ_CHECK(clock.timezone == evaluation.offset);

  // The next start and end lie ahead of the present minute, within the next two years.
  VELMORA_FUZZ_CHECK(IsLater(summer->nextStart, present) && IsLater(summer->nextEnd, present));
  VELMORA_FUZZ_CHECK(summer->nextStart.year <= present.year + 1 &&
                     summer->nextEnd.year <= present.year + 1);
  VELMORA_FUZZ_CHECK(CompletePoint(summer->nextStart) && CompletePoint(summer->nextEnd));

  char fullStart[BigText] = {};
  char fullEnd[BigText] = {};
  FormatDateTime(evaluation.nextStart, ChangeDateFormat, fullStart);
  FormatDateTime(evaluation.nextEnd, ChangeDateFormat, fullEnd);
  VELMORA_FUZZ_CHECK(CutOf(startText, fullStart) && CutOf(endText, fullEnd));

  const Countdown countdown = TimeToNextChange(*summer);
  switch (countdown.unit) {
    case CountdownSeconds:
      VELMORA_FUZZ_CHECK(countdown.amount >= 1 && countdown.amount < 90);
      break;
    case CountdownMinutes:
      VELMORA_FUZZ_CHECK(countdown.amount >= 2 && countdown.amount < 180);
      break;
    case CountdownHours:
      VELMORA_FUZZ_CHECK(countdown.amount >= 3 && countdown.amount <= 71);
      break;
    case CountdownDays:
      VELMORA_FUZZ_CHECK(countdown.amount >= 3 && countdown.amount <= 2 * 366);
      break;
    default:
      VELMORA_FUZZ_CHECK(countdown.unit <= CountdownSeconds);
  }
  return 0;
}
