// The formatting engine: every code alone and inside text, greedy matching, the hour style,
// the zone code, names, weekdays and the capacities of format and output.
#include "clock/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "tests/common/datetime.h"

namespace {

// Weekday 3 is never read: the day name comes from the date.
DATETIME At(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0,
            int zone = -1) {
  // The hundredths are set to 99 and not to 0, so that they would stand out if they ever reached a
  // text. The default zone -1 means that no zone is known.
  return testsupport::MakeDateTime(year, month, day, hours, minutes, seconds, 99, zone, 3);
}

// The caller must pass a name that fits the entry, as its whole length is copied. Clearing first
// removes what a longer name left behind.
void SetName(NameText& entry, const char* name) {
  std::memset(entry, 0, sizeof entry);
  std::memcpy(entry, name, std::strlen(name));
}

// The engine reads its names from global tables. They are filled before each test and zeroed after
// it, so the order in which the tests run does not matter.
class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 7; ++i) SetName(DayNames[i], days[i]);
    for (int i = 0; i < 12; ++i) SetName(MonthNames[i + 1], months[i]);
  }
  void TearDown() override {
    std::memset(DayNames, 0, sizeof DayNames);
    std::memset(MonthNames, 0, sizeof MonthNames);
  }
};

struct Row {
  const char* name;
  DATETIME dt;
  const char* format;
  const char* expected;
};

// The buffer is larger than the texts made through this helper, so nothing is cut here; the
// capacity tests call the engine directly. The length is bounded because a text that fills its
// buffer has no NUL.
std::string Format(const DATETIME& dt, const std::string& format) {
  char out[128];
  FormatDateTime(dt, std::span<const char>(format.data(), format.size()), out);
  return std::string(out, ::strnlen(out, sizeof out));
}

// The default argument is evaluated where the call is written, so a failure names the line of the
// row and not a line in this helper. A helper in between has to hand its own location on, or that
// line would be lost.
void Expect(const Row& row, std::source_location where = std::source_location::current()) {
  EXPECT_EQ(Format(row.dt, row.format), row.expected)
      << row.name << " (format \"" << row.format << "\", row at line " << where.line() << ")";
}

// The code alone, and the same code between literal characters that are no codes.
void ExpectCode(const Row& row, std::source_location where = std::source_location::current()) {
  Expect(row, where);
  const std::string format = std::string("<") + row.format + ">";
  const std::string expected = std::string("<") + row.expected + ">";
  // The row only borrows its texts; both strings live until this call returns.
  Expect({row.name, row.dt, format.c_str(), expected.c_str()}, where);
}

// The two readings lie on either side of noon and of Greenwich. The morning has one-digit values,
// 9, 5 and 7, which show the leading zero. The evening's 21 tells the 24-hour style from the
// 12-hour one, which would give 09.
TEST_F(FormatTest, EachCodeAloneAndInsideText) {
  const DATETIME morning = At(2024, 3, 15, 9, 5, 7, -600);
  const DATETIME evening = At(2024, 3, 15, 21, 45, 59, 300);
  ExpectCode({"AM before noon", morning, "AM", "AM"});
  // AM and PM in a format are one and the same code: the hour of the reading decides which of them
  // is printed.
  ExpectCode({"PM gives the same indicator", morning, "PM", "AM"});
  ExpectCode({"AM after noon", evening, "AM", "PM"});
  ExpectCode({"HH in 24-hour style", evening, "HH", "21"});
  ExpectCode({"hh in any case mix", evening, "hh", "21"});
  ExpectCode({"Hh", evening, "Hh", "21"});
  ExpectCode({"hH", evening, "hH", "21"});
  ExpectCode({"MM minutes", morning, "MM", "05"});
  ExpectCode({"SS seconds", morning, "SS", "07"});
  ExpectCode({"ss", evening, "ss", "59"});
  ExpectCode({"sS", evening, "sS", "59"});
  ExpectCode({"ddd day name", morning, "ddd", "Fri"});
  ExpectCode({"dd day of month", morning, "dd", "15"});
  ExpectCode({"mmm month name", morning, "mmm", "Mar"});
  ExpectCode({"mm month", morning, "mm", "03"});
  ExpectCode({"yyyy year", morning, "yyyy", "2024"});
  ExpectCode({"yy year of century", morning, "yy", "24"});
  ExpectCode({"zz zone hours east", morning, "zz", "+10"});
  ExpectCode({"zz zone hours west", evening, "zz", "-05"});
}

TEST_F(FormatTest, WholeFormats) {
  Expect({"default date east", At(2000, 1, 1, 10, 0, 0, -600), "ddd, dd-mmm-yyyy zz:zz",
          "Sat, 01-Jan-2000 +10:00"});
  Expect({"default date at Greenwich", At(2024, 3, 15, 10, 0, 0, 0), "ddd, dd-mmm-yyyy zz:zz",
          "Fri, 15-Mar-2024 +00:00"});
  // Without a zone both zone codes give nothing, while the colon between them is literal text and
  // stays.
  Expect({"default date without a zone", At(2024, 3, 15, 10, 0, 0, -1), "ddd, dd-mmm-yyyy zz:zz",
          "Fri, 15-Mar-2024 :"});
  Expect({"zone west", At(2024, 3, 15, 10, 0, 0, 300), "zz:zz", "-05:00"});
  Expect({"zone west with minutes", At(2024, 3, 15, 10, 0, 0, 330), "zz:zz", "-05:30"});
  // The first zone code gives sign and hours and each later one the minutes. -570 is 9 hours 30
  // minutes east, so three codes give +09, 30 and 30.
  Expect({"later zone codes repeat the minutes", At(2024, 3, 15, 10, 0, 0, -570), "zz zz zz",
          "+09 30 30"});
  // 32768 minutes are 546 hours and 8 minutes. Two digits are the least the hours take, not the
  // most.
  Expect({"zone of 100 hours or more keeps its digits", At(2024, 3, 15, 10, 0, 0, -32768), "zz:zz",
          "+546:08"});
  Expect(
      {"default time", At(2024, 3, 15, 9, 5, 7), "HH:MM and SS seconds", "09:05 and 07 seconds"});
  Expect({"change date", At(2024, 2, 29), "ddd, yyyy-mmm-dd", "Thu, 2024-Feb-29"});
  Expect({"year before 2000", At(1999, 12, 31), "yyyy yy", "1999 99"});
}

// An indicator anywhere in the format switches the hours to 12-hour style, even when it stands
// behind them, so the engine has to know of it before it writes the first hour. In that style 0
// and 12 both show as 12, and 13 shows as 01.
TEST_F(FormatTest, HourStyle) {
  Expect({"midnight is 12 AM", At(2024, 1, 1, 0, 30), "HH:MM AM", "12:30 AM"});
  Expect({"morning", At(2024, 1, 1, 11, 30), "HH:MM AM", "11:30 AM"});
  Expect({"noon is 12 PM", At(2024, 1, 1, 12, 30), "HH:MM AM", "12:30 PM"});
  Expect({"afternoon", At(2024, 1, 1, 13, 30), "HH:MM PM", "01:30 PM"});
  Expect({"late evening", At(2024, 1, 1, 23, 30), "HH:MM PM", "11:30 PM"});
  Expect({"indicator after the hours still counts", At(2024, 1, 1, 13, 0), "hh AM", "01 PM"});
  Expect({"lower-case pm is literal", At(2024, 1, 1, 13, 30), "hh:MM pm", "13:30 pm"});
  // The first and the last two letters of the word are indicator codes and turn into PM, the
  // letters between them stay, and 13 hours become 01.
  Expect({"AM inside literal text selects 12 hours", At(2024, 1, 1, 13, 0), "AMSTERDAM HH",
          "PMSTERDPM 01"});
  // "AP" is no code, so the A is copied and the matching starts again at the P, where it finds PM.
  // At nine in the morning this prints as AM.
  Expect({"A before PM is literal", At(2024, 1, 1, 9, 0), "APM", "AAM"});
}

// At each position the longest code wins and the search goes on behind it. "ddddd" is therefore
// the name and then the day, and in "dddd" one d is left over as text.
TEST_F(FormatTest, GreedyMatchingAndLiterals) {
  const DATETIME dt = At(2024, 3, 15, 9, 5, 7, -600);
  Expect({"dddd is the name and a d", dt, "dddd", "Frid"});
  Expect({"ddddd is the name and the day", dt, "ddddd", "Fri15"});
  Expect({"yyy is the short year and a y", dt, "yyy", "24y"});
  Expect({"yyyyy is the year and a y", dt, "yyyyy", "2024y"});
  Expect({"mmmm is the name and an m", dt, "mmmm", "Marm"});
  Expect({"HHH is the hour and an H", dt, "HHH", "09H"});
  Expect({"MMM is the minutes and an M", dt, "MMM", "05M"});
  // Case separates minutes (MM) from months (mm), so a mix of the two can be neither. Hours and
  // seconds have no such twin and are taken in any mix.
  Expect({"Mm is literal", dt, "Mm", "Mm"});
  Expect({"mM is literal", dt, "mM", "mM"});
  Expect({"DD is literal", dt, "DD", "DD"});
  Expect({"YY is literal", dt, "YY", "YY"});
  Expect({"ZZ is literal", dt, "ZZ", "ZZ"});
  Expect({"single letters are literal", dt, "d m y z H S M A P", "d m y z H S M A P"});
  Expect({"lone code letter at the end", dt, "ddd d", "Fri d"});
  Expect({"AMM is the indicator and an M", dt, "AMM", "AMM"});
}

// The readings carry weekday 3, which is "Wed" in the table. An engine that used the field would
// print Wed for all of them and be right for 1 March 2023 alone. The dates on both sides of a leap
// day and at the ends of years catch errors in the day count.
TEST_F(FormatTest, DayNameFollowsTheDateNotTheWeekdayField) {
  struct Day {
    int year, month, day;
    const char* name;
  };
  const Day days[] = {
      {2000, 1, 1, "Sat"},   {2024, 3, 15, "Fri"}, {2024, 2, 29, "Thu"},
      {2024, 3, 1, "Fri"},   {2023, 1, 1, "Sun"},  {2023, 3, 1, "Wed"},
      {2024, 12, 31, "Tue"}, {1901, 1, 1, "Tue"},  {2099, 12, 31, "Thu"},
  };
  for (const Day& d : days)
    EXPECT_EQ(Format(At(d.year, d.month, d.day), "ddd"), d.name)
        << d.year << "-" << d.month << "-" << d.day;
}

TEST_F(FormatTest, EmptyNamesGiveNothing) {
  // Zeroes both tables ahead of time; the fixture's own call after the test merely repeats it.
  TearDown();
  EXPECT_EQ(Format(At(2024, 3, 15), "[ddd mmm]"), "[ ]");
}

// Month numbers come from the caller and may be anything a byte holds. 0 and 13 are the nearest
// ones outside the year, and they must give no text at all.
TEST_F(FormatTest, MonthOutsideTheYearGivesNoName) {
  EXPECT_EQ(Format(At(2024, 13, 1), "[mmm]"), "[]");
  EXPECT_EQ(Format(At(2024, 0, 1), "[mmm]"), "[]");
}

TEST_F(FormatTest, OutputCapacity) {
  struct Case {
    const char* name;
    const char* format;
    std::size_t capacity;
    std::string expected;  // what lands in the buffer; a NUL is part of it when written
  };
  // Sixteen times four characters make a format of exactly 64, and since each name also has three
  // letters, the text is 64 bytes long too and leaves no room for a NUL.
  std::string sixteenMonths;
  for (int i = 0; i < 16; ++i) sixteenMonths += "mmm ";
  // The row with the NUL gives the length of its string explicitly, as the usual constructor would
  // stop at the NUL and leave it out of the comparison.
  const Case cases[] = {
      {"text filling the buffer has no NUL", sixteenMonths.c_str(), 64,
       [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "Mar ";
         return s;
       }()},
      {"a name is cut where the buffer ends", "ddd", 2, "Fr"},
      {"room for the NUL", "dd", 3, std::string("15\0", 3)},
      {"digits are cut too", "yyyy", 3, "202"},
      {"nothing fits", "dd", 0, ""},
  };
  for (const Case& c : cases) {
    char out[80];
    std::memset(out, '#', sizeof out);
    FormatDateTime(At(2024, 3, 15), std::span<const char>(c.format, std::strlen(c.format)),
                   std::span<char>(out, c.capacity));
    EXPECT_EQ(std::string(out, c.expected.size()), c.expected) << c.name;
    // The byte behind the expected contents must still be the filler. For capacity 0 that is the
    // very first byte of the buffer, so the engine may not even write a NUL there.
    EXPECT_EQ(out[c.expected.size()], '#') << c.name << ": written beyond the text";
  }
}

// Every capacity of the output holds a prefix of the whole text and nothing beyond it,
// also where names of the full 8 characters, three-digit zone hours and years make the
// text longest for its format; the format sits in an array of its exact length.
TEST_F(FormatTest, EveryOutputCapacityHoldsAPrefixOfTheWholeText) {
  const char* days[] = {"Sundayss", "Mondayss", "Tuesdays", "Wednesda", "Thursday", "Fridayss",
                        "Saturday"};
  // The names fill their entries completely and so have no NUL; the engine has to stop at the size
  // of the entry.
  for (int i = 0; i < 7; ++i) std::memcpy(DayNames[i], days[i], NameCapacity);
  std::memcpy(MonthNames[12], "December", NameCapacity);
  const DATETIME dt = At(65535, 12, 31, 23, 59, 59, -32768);
  const char* formats[] = {
      "dddddddddddd", "mmm,mmm,mmm,mmm", "zzzzzzzz",   "yyyyyyyyyyyy", "ddd, dd-mmm-yyyy zz:zz",
      "HH:MM:SS AM",  "x ddd dd",        "dddmmmdd d",
  };
  for (const char* text : formats) {
    const std::size_t length = std::strlen(text);
    // A block of exactly the format's length, with no NUL behind it, lets a memory checker notice
    // a read of even one byte too many.
    const auto format = std::make_unique<char[]>(length);
    std::memcpy(format.get(), text, length);
    const std::span<const char> exact(format.get(), length);
    // This buffer has to hold the longest text whole, as the loop below takes it as the measure
    // for all the shorter ones.
    char whole[256];
    FormatDateTime(dt, exact, whole);
    const std::string full(whole, ::strnlen(whole, sizeof whole));
    // The loop goes one beyond the length of the text, because that is the first capacity with
    // room for the NUL.
    for (std::size_t capacity = 0; capacity <= full.size() + 1; ++capacity) {
      char out[260];
      std::memset(out, '#', sizeof out);
      FormatDateTime(dt, exact, std::span<char>(out, capacity));
      const std::size_t written = std::min(capacity, full.size());
      const std::string where = std::string(text) + ", capacity " + std::to_string(capacity);
      EXPECT_EQ(std::string(out, written), full.substr(0, written)) << where;
      if (capacity > full.size()) {
        EXPECT_EQ(out[full.size()], '\0') << where;
      }
      EXPECT_EQ(out[capacity], '#') << where << ": written beyond the capacity";
    }
  }
  // The loop compares the engine with itself, so one text is spelled out here as well: full names,
  // a three-digit zone hour and a five-digit year.
  EXPECT_EQ(Format(dt, "ddd mmm zz yyyy"), "Wednesda December +546 65535");
}

TEST_F(FormatTest, FormatEndsAtItsNulOrAtItsArrayEnd) {
  const DATETIME dt = At(2024, 3, 15, 10, 0);
  struct Case {
    const char* name;
    const char* text;
    std::size_t capacity;
    const char* expected;
  };
  // The capacity is the length of the array the engine is told of, not that of the string. In the
  // second row it ends between the two letters d; the second one lies outside and must not
  // complete the code. The third row counts 5 to reach past its NUL.
  const Case cases[] = {
      {"array full of codes without a NUL", "HHddXX", 4, "1015"},
      {"code whose first letter is the array's last character", "xxdd", 3, "xxd"},
      {"NUL inside the array", "dd\0dd", 5, "15"},
      {"empty format", "", 0, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    FormatDateTime(dt, std::span<const char>(c.text, c.capacity), out);
    EXPECT_STREQ(out, c.expected) << c.name;
  }
}

// Format and output are the same array, and the text is one character longer than the format, so
// writing overtakes reading unless the format is taken in first.
TEST_F(FormatTest, FormatsABufferIntoItself) {
  char buffer[64] = "zzdd";
  FormatDateTime(At(2024, 3, 15, 10, 0, 0, -600), buffer, buffer);
  EXPECT_STREQ(buffer, "+1015");
}

}  // namespace
