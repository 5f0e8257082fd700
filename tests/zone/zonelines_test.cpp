// The Zone page's six lines: language sentences or their fallbacks for each state of a
// rule, and the countdown moving on (with the notify level) once a change is reached.
#include "zone/zonelines.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "clock/format.h"
#include "lang/internal.h"
#include "lang/language.h"
#include "platform/dos/timesource.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A key, a space and the text make up a line. In the countdown %1 is the number and %a the unit's
// word, so 76 days become "in 76 d".
constexpr char TestTexts[] =
    "ZonePage.TZerror bad TZ\n"
    "ZonePage.YourZone zone %a\n"
    "ZonePage.NoSummerTime no summer\n"
    "ZonePage.SummerNow summer\n"
    "ZonePage.WinterNow winter\n"
    "ZonePage.SummerStarts starts %a\n"
    "ZonePage.SummerEnds ends %a\n"
    "ZonePage.nextchange in %1 %a\n"
    "days d\nhours h\nminutes min\nseconds s\n";

constexpr char Cet[] = "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600";

using Lines = std::array<std::string, 6>;

Lines Shown(const ZoneView& view) {
  Lines lines;
  // This order is the order of the expected lists in the tests. The length is bounded by the
  // array's size, so a text that fills its buffer is not read past the end.
  const ZoneLine* all[] = {&view.tzError,      &view.yourZone,   &view.youAreOn,
                           &view.summerStarts, &view.summerEnds, &view.nextChange};
  for (int i = 0; i < 6; ++i)
    lines[i] = std::string(all[i]->data(), ::strnlen(all[i]->data(), all[i]->size()));
  return lines;
}

// Shared by the tests through a plain function, so SetUp has to empty it.
std::vector<CountdownUnit> notified;
void RecordNotify(CountdownUnit unit) { notified.push_back(unit); }

// A manual clock, English day and month names, and a language of test texts in a scratch
// directory; all put back afterwards.
class ZoneLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 7; ++i) std::strncpy(DayNames[i], days[i], NameCapacity);
    // MonthNames counts from 1: January goes to index 1, and index 0 is left alone.
    for (int i = 0; i < 12; ++i) std::strncpy(MonthNames[i + 1], months[i], NameCapacity);
    InitLanguages();
    // Saved before the first ASSERT, because googletest runs TearDown even when SetUp ends early.
    languageDirectory_ = lang::LanguageDirectory();
    ASSERT_FALSE(scratch_.Path().empty());
    inside_.emplace(scratch_.Path());
    fs::create_directory("lng");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // OpenLanguage looks for it.
    std::ofstream("lng/Velmora.EN.lng", std::ios::binary) << TestTexts;
    lang::SetLanguageDirectory("lng");
    language_ = OpenLanguage("Velmora", "EN");
    ASSERT_NE(language_, nullptr);
    notified.clear();
  }
  void TearDown() override {
    CloseLanguage(language_);
    lang::SetLanguageDirectory(languageDirectory_.c_str());
    inside_.reset();
    if (previousClock_) platform::InstallTimeSource(std::move(previousClock_));
  }

  void ClockAt(const platform::WallTime& t) {
    auto clock = std::make_unique<platform::ManualClock>(t);
    // The raw pointer is taken before ownership moves to the platform. Advance goes through it, so
    // a test must call ClockAt first.
    clock_ = clock.get();
    auto old = platform::InstallTimeSource(std::move(clock));
    // A second call gets back the manual clock of the first one. Keeping just the first source
    // returned lets TearDown restore the one that was there before the test.
    if (!previousClock_) previousClock_ = std::move(old);
  }
  void Advance(std::chrono::seconds step) { clock_->Advance(step); }

  // What the page shows after an edit of its text.
  Lines Edit(ZoneView& view, const char* text, LangHandle language) {
    // The length leaves out the terminator. Parsing comes first because the two calls after it
    // write their lines from what it leaves in the view.
    ParseZoneText(view, std::span<const char>(text, std::strlen(text)));
    WriteErrorLine(view, language);
    RefreshZoneLines(view, language);
    return Shown(view);
  }

  void Expect(const char* name, const platform::WallTime& at, const char* text, bool withLanguage,
              const Lines& expected, std::source_location where = std::source_location::current()) {
    // A new view per call keeps one state from leaking into the next. The default argument records
    // the caller's line, so a failure points at the case and not at this helper.
    ClockAt(at);
    ZoneView view;
    EXPECT_EQ(Edit(view, text, withLanguage ? language_ : nullptr), expected)
        << name << " (line " << where.line() << ")";
  }

  LangHandle language_ = nullptr;

 private:
  std::string languageDirectory_;
  testsupport::TempDir scratch_{"velmora-zone"};
  std::optional<testsupport::ScopedCurrentPath> inside_;
  std::unique_ptr<platform::TimeSource> previousClock_;
  platform::ManualClock* clock_ = nullptr;
};

// From 15 January 12:00 to 31 March 02:00 is 75 days 14 hours, shown as 76. On 27 October at 00:00
// this year's start is past, so the start line already names 2025, while the end, three hours off,
// is still this year's.
TEST_F(ZoneLinesTest, LinesOfEachState) {
  Expect(
      "standard time", {2024, 1, 15, 12, 0}, Cet, true,
      {"", "zone +0100", "winter", "starts Sun, 2024-Mar-31", "ends Sun, 2024-Oct-27", "in 76 d"});
  Expect(
      "summer time", {2024, 10, 27, 0, 0}, Cet, true,
      {"", "zone +0200", "summer", "starts Sun, 2025-Mar-30", "ends Sun, 2024-Oct-27", "in 3 h"});
  Expect("no summer time", {2024, 6, 1, 12, 0}, "X-1,3,-1,0,7200,3,-1,0,7200,3600", true,
         {"", "zone +0100", "no summer", "", "", ""});
  Expect("invalid text", {2024, 6, 1, 12, 0}, "EST", true,
         {"bad TZ", "zone ??", "no summer", "", "", ""});
}

// With a null language a line with a single parameter holds it bare, such as "+0100"; the
// sentences without a parameter and the countdown stay empty.
TEST_F(ZoneLinesTest, WithoutALanguageOnlyTheParametersRemain) {
  Expect("standard time", {2024, 1, 15, 12, 0}, Cet, false,
         {"", "+0100", "", "Sun, 2024-Mar-31", "Sun, 2024-Oct-27", ""});
  Expect("invalid text", {2024, 6, 1, 12, 0}, "EST", false, {"", "??", "", "", "", ""});
}

TEST_F(ZoneLinesTest, ReachingTheChangeMovesToTheNextOne) {
  ClockAt({2024, 3, 31, 1, 59, 30});
  ZoneView view;
  view.setNotifyLevel = RecordNotify;
  EXPECT_EQ(Edit(view, Cet, language_)[5], "in 30 s");
  UpdateCountdownLine(view, language_);
  EXPECT_EQ(notified, std::vector<CountdownUnit>{CountdownSeconds}) << "told once per unit";

  // This lands on 02:00:00, the moment of the change itself, which already counts as reached.
  Advance(std::chrono::seconds(30));
  UpdateCountdownLine(view, language_);
  const Lines lines = Shown(view);
  EXPECT_EQ(lines[2], "summer");
  EXPECT_EQ(lines[3], "starts Sun, 2025-Mar-30");
  EXPECT_EQ(lines[5], "in 210 d");
  ASSERT_FALSE(notified.empty());
  EXPECT_EQ(notified.back(), CountdownDays);
}

TEST_F(ZoneLinesTest, NotifyLevelFollowsACountdownInHoursAfterAChange) {
  // Summer time from 02:00 to 05:00 of the same day.
  ClockAt({2024, 3, 31, 1, 59, 30});
  ZoneView view;
  view.setNotifyLevel = RecordNotify;
  Edit(view, "X-1,3,-1,0,7200,3,-1,0,18000,3600", language_);
  Advance(std::chrono::seconds(30));
  UpdateCountdownLine(view, language_);
  EXPECT_EQ(Shown(view)[5], "in 3 h");
  ASSERT_FALSE(notified.empty());
  EXPECT_EQ(notified.back(), CountdownHours) << "a level of days would leave the line standing";
}

TEST_F(ZoneLinesTest, AZoneWithoutSummerTimeShowsNoCountdownAfterAFinerOne) {
  ClockAt({2024, 3, 31, 1, 59, 30});
  ZoneView view;
  view.setNotifyLevel = RecordNotify;
  Edit(view, Cet, language_);
  // Drops the level told for the countdown in seconds, so that an entry found at the end must come
  // from the text without summer time.
  notified.clear();
  EXPECT_EQ(Edit(view, "X-1,3,-1,0,7200,3,-1,0,7200,3600", language_)[5], "");
  UpdateCountdownLine(view, language_);
  EXPECT_EQ(Shown(view)[5], "");
  EXPECT_TRUE(notified.empty());
}

}  // namespace
