// FormatDateTime against the plain model of its rules (tests/common/format_model.h): the
// same bytes for every format, reading, name table and capacity, on the first call and on
// repeated ones, so that nothing of one call can show in the next.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "clock/format.h"
#include "tests/common/datetime.h"
#include "tests/common/format_model.h"

namespace {

// The 16 bytes beyond the largest capacity are never offered to the formatter, so a write past the
// end lands in them and shows up in the comparison.
constexpr std::size_t BufferSize = 80;
constexpr std::size_t MaxCapacity = 64;

DATETIME Reading(int year, int month, int day, int hours, int minutes, int seconds, int zone) {
  return testsupport::MakeDateTime(year, month, day, hours, minutes, seconds, 0, zone);
}

// The entry is cleared first, so a short name leaves no tail of the longer one before it. A name
// that fills the entry is stored without a NUL, and a longer one is cut; both are states the
// engine has to read correctly.
void SetName(NameText& entry, const std::string& name) {
  std::memset(entry, 0, sizeof entry);
  std::memcpy(entry, name.data(), std::min(name.size(), sizeof entry));
}

// Lists shorter than the table are repeated from their start: with four month names, month 5 takes
// index (5 - 1) % 4 = 0, the first name again. Neither list may be empty, as its size is the
// divisor. Months begin at entry 1, so that a month number is its own index; entry 0 is left
// alone.
void SetNames(const std::vector<std::string>& days, const std::vector<std::string>& months) {
  for (std::size_t i = 0; i < 7; ++i) SetName(DayNames[i], days[i % days.size()]);
  for (std::size_t i = 1; i < 13; ++i) SetName(MonthNames[i], months[(i - 1) % months.size()]);
}

// The name tables are globals shared with the engine, so each test starts from the English names
// and leaves the tables zeroed behind it. A test that changes names needs no clean-up of its own.
class FormatModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNames({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
             {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
  }
  void TearDown() override {
    std::memset(DayNames, 0, sizeof DayNames);
    std::memset(MonthNames, 0, sizeof MonthNames);
  }
};

// NUL bytes are spelled out as \0, so that a failure message shows where the text ended and what
// stands behind that point.
std::string Shown(const char* bytes, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += bytes[i] == '\0' ? std::string("\\0") : std::string(1, bytes[i]);
  return s;
}

// The engine and the model write into buffers that start alike; the whole buffers must then
// be alike, so a byte written beyond the text or the capacity counts as a difference too.
void ExpectSame(const DATETIME& dt, std::span<const char> format, std::size_t capacity,
                const std::string& what,
                std::source_location where = std::source_location::current()) {
  // Both buffers start with the same filler. A byte that one side writes and the other leaves
  // alone then differs, unless the written byte happens to be the filler itself.
  std::array<char, BufferSize> formatted, modelled;
  formatted.fill('#');
  modelled.fill('#');
  FormatDateTime(dt, format, std::span<char>(formatted.data(), capacity));
  testsupport::ModelFormatDateTime(dt, format, std::span<char>(modelled.data(), capacity));
  // The comparison covers all 80 bytes and not just the capacity, which is how an overrun is
  // noticed.
  EXPECT_EQ(Shown(formatted.data(), formatted.size()), Shown(modelled.data(), modelled.size()))
      << what << ", format \"" << Shown(format.data(), format.size()) << "\", capacity " << capacity
      << " (line " << where.line() << ")";
}

// Besides ordinary dates the list holds the ends of the fields: 255 in the byte fields, the
// largest 16-bit year, both ends of the zone range and the month numbers 0 and 13, which have no
// name. Zone -1 means that no zone is known. The first reading, a Saturday at ten hours east, is
// the one the later tests spell out by hand.
const DATETIME Readings[] = {
    Reading(2000, 1, 1, 10, 0, 0, -600),
    Reading(2024, 3, 15, 0, 30, 7, 330),
    Reading(2024, 2, 29, 12, 5, 59, 0),
    Reading(1999, 12, 31, 23, 59, 59, -1),
    Reading(65535, 13, 255, 255, 255, 255, -32768),
    Reading(0, 0, 0, 13, 0, 0, 32767),
};

// Each row runs with all readings and with each capacity from 0 to 64, so the cut falls once at
// every place in the text, inside names and numbers too.
TEST_F(FormatModelTest, TrickyFormatsGiveTheModelsBytes) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"default date", "ddd, dd-mmm-yyyy zz:zz"},
      {"default time", "HH:MM and SS seconds"},
      {"zone change dates", "ddd, yyyy-mmm-dd"},
      {"indicator in literal text", "AMSTERDAM HH hh"},
      {"pm in lower case", "hh:MM pm"},
      {"PM alone selects 12 hours", "HH:MM PM"},
      {"A before PM", "APM AMM"},
      {"greedy runs", "dddddd mmmmm yyyyyyy HHH MMM sSs zzz"},
      {"lone code letters", "d m y z H S M A P"},
      {"code letter last", "xxd"},
      {"zone codes repeated", "zz zz zz zz"},
      {"codes only", "zzHHMMSSddmmyyAMyyyymmmddd"},
      {"literal runs of every length",
       "a dd bc dd def dd ghijklmnopq dd rstuvwxyz0123456789ABCDEFGHIJ dd"},
      {"empty", ""},
      {"64 characters of codes", std::string(32, 'd') + std::string(32, 'z')},
      {"65 characters of codes", std::string(65, 'd')},
      {"long literal", std::string(63, '.') + "d"},
      {"names filling the cut", "mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm mmm"},
  };
  for (const Row& row : rows) {
    // The format in an array of its exact length, and with a NUL and more letters behind.
    const std::vector<char> exact(row.text.begin(), row.text.end());
    // The letters behind the NUL are valid codes on purpose: an engine that read past the NUL
    // would print a day and a zone where the model prints nothing.
    std::vector<char> padded = exact;
    padded.push_back('\0');
    for (const char c : std::string("ddzz")) padded.push_back(c);
    for (const DATETIME& dt : Readings)
      for (std::size_t capacity = 0; capacity <= MaxCapacity; ++capacity)
        for (int pass = 0; pass < 2; ++pass) {  // a first call, then the same again
          ExpectSame(dt, exact, capacity, row.name);
          ExpectSame(dt, padded, capacity, std::string(row.name) + " before a NUL");
        }
  }
}

// The seed is fixed, so the generator gives the same number sequence on each run and a failing
// round can be repeated.
TEST_F(FormatModelTest, RandomFormatsReadingsAndCapacities) {
  std::mt19937 random(20240315);
  // Letters stand here several times to make whole codes likely: with four y among the characters,
  // runs such as yy turn up often. D and Y belong to no code and, like the punctuation, must come
  // out unchanged.
  const std::string alphabet = "AAPPMMMHHhhSSssdddmmmyyyyzzzZDY:-, x";
  // Gives a number from 0 to n - 1, so n must not be 0.
  const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
  // Holds the latest formats, six at most. About half the rounds take one of them again, with
  // another reading and capacity, to show up anything an engine might keep from an earlier call.
  std::vector<std::string> recent;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    if (!recent.empty() && pick(2) == 0) {
      text = recent[pick(static_cast<unsigned>(recent.size()))];  // a format seen before
    } else {
      // One format in eight is 60 to 69 characters long and so falls on either side of 64; the
      // others have 0 to 29, which includes the empty format.
      const unsigned length = pick(8) == 0 ? 60 + pick(10) : pick(30);
      for (unsigned i = 0; i < length; ++i)
        text += alphabet[pick(static_cast<unsigned>(alphabet.size()))];
      recent.push_back(text);
      if (recent.size() > 6) recent.erase(recent.begin());
    }
    std::vector<char> format(text.begin(), text.end());
    // Half the formats get a NUL with up to three characters behind it; the rest end with their
    // array.
    if (pick(2) == 0) {
      format.push_back('\0');
      for (unsigned i = pick(4); i > 0; --i)
        format.push_back(alphabet[pick(static_cast<unsigned>(alphabet.size()))]);
    }
    // Most fields stay in their normal range, with a share of arbitrary values mixed in: a month
    // is 1 to 12 four times in five and otherwise any byte, 0 to 255. A quarter of the zones are
    // the undefined -1, and the rest cover the whole signed 16-bit range.
    const DATETIME dt = Reading(static_cast<int>(pick(3) == 0 ? random() % 65536 : 1990 + pick(40)),
                                static_cast<int>(pick(5) == 0 ? pick(256) : 1 + pick(12)),
                                static_cast<int>(pick(5) == 0 ? pick(256) : 1 + pick(31)),
                                static_cast<int>(pick(5) == 0 ? pick(256) : pick(24)),
                                static_cast<int>(pick(60)), static_cast<int>(pick(60)),
                                pick(4) == 0 ? -1 : static_cast<int>(random() % 65536) - 32768);
    // From the first round that comes here the odd names stay to the end, as nothing puts the
    // English ones back. They include empty entries and names that fill their entry with no NUL.
    if (pick(10) == 0)
      SetNames({"", "Dienstag", "M", "Mittwoch", "Do", "Freitag!", "Sa"},
               {"Januar", "", "Marchxyz", "Ap"});
    ExpectSame(dt, format, pick(MaxCapacity + 1), "round " + std::to_string(round));
  }
}

// The output laid over the format, from its first character to past its end: the engine,
// like the model, must read the format as it stood before the call, and then agree with a
// separate copy.
TEST_F(FormatModelTest, OutputOverTheFormat) {
  // With "zzdd" at offset 0 the zone text "+10" covers the first three characters, the first d of
  // the day code among them. An engine reading the format while it writes would no longer find
  // "dd"; the right text is "+1001".
  const DATETIME dt = Readings[0];
  const std::string formats[] = {"d?dd", "zzdd", "ddd, dd-mmm-yyyy zz:zz", "yyHH"};
  for (const std::string& text : formats)
    for (std::size_t offset = 0; offset <= text.size() + 1; ++offset)
      for (std::size_t capacity = 0; capacity + offset <= MaxCapacity; capacity += 7) {
        std::array<char, MaxCapacity> formatted{}, modelled{};
        std::memcpy(formatted.data(), text.data(), text.size());
        std::memcpy(modelled.data(), text.data(), text.size());
        // The whole array is passed as the format, and the zero bytes behind the text end it. The
        // output span starts inside the same array, and the loop bounds keep offset plus capacity
        // within it.
        FormatDateTime(dt, formatted, std::span<char>(formatted.data() + offset, capacity));
        testsupport::ModelFormatDateTime(dt, modelled,
                                         std::span<char>(modelled.data() + offset, capacity));
        const std::string what = text + " at offset " + std::to_string(offset) + ", capacity " +
                                 std::to_string(capacity);
        EXPECT_EQ(Shown(formatted.data(), formatted.size()), Shown(modelled.data(), modelled.size()))
            << what;

        // Engine and model could both be misled by the overlap and still agree. This third result
        // is made from a format in storage of its own and so settles what the text should be.
        std::array<char, MaxCapacity> separate{};
        testsupport::ModelFormatDateTime(dt, std::span<const char>(text.data(), text.size()),
                                         std::span<char>(separate.data(), capacity));
        // Bytes behind the text are compared as well. That works because these four formats give
        // texts at least as long as themselves, so no character of the format is left standing
        // behind the end; a new format here must keep to this.
        EXPECT_EQ(Shown(formatted.data() + offset, capacity), Shown(separate.data(), capacity))
            << what;
      }
}

// The names are read at every call: a new language shows at the next call of the same format.
TEST_F(FormatModelTest, NamesChangeBetweenCallsOfTheSameFormat) {
  const char format[64] = "ddd, dd-mmm-yyyy zz:zz";
  // Day and month lists are paired by index, so both need the same number of entries. The
  // single-name lists fill a whole table, and {""} empties it. The month name "mmm" looks like a
  // code and must be printed as it is, not expanded again.
  const std::vector<std::vector<std::string>> days = {
      {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
      {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerst", "Freitag", "Samstags"},
      {""},
      {"S", "M", "T", "W", "T", "F", "S"},
  };
  const std::vector<std::vector<std::string>> months = {{"Jan"}, {"Dezember"}, {""}, {"mmm"}};
  for (std::size_t i = 0; i < days.size(); ++i) {
    SetNames(days[i], months[i]);
    for (const DATETIME& dt : Readings)
      for (std::size_t capacity = 0; capacity <= MaxCapacity; capacity += 3)
        ExpectSame(dt, format, capacity, "names " + std::to_string(i));
  }
  // The last check is written out by hand and does not lean on the model: 1 January 2000 is a
  // Saturday, entry 6, and all twelve months are called "Dezember" here.
  SetNames(days[1], months[1]);
  char out[64];
  FormatDateTime(Readings[0], format, out);
  EXPECT_STREQ(out, "Samstags, 01-Dezember-2000 +10:00");
}

// A repeated call gives the text of its own reading: any change to what the text shows, be
// it a byte of the reading, the zone or a name in its table, must give the new text.
TEST_F(FormatModelTest, RepeatedCallsFollowEveryChangeTheyShow) {
  // The change is applied to the reading or writes to the global tables. The lambdas capture
  // nothing, which is what lets them convert to a plain function pointer.
  struct Row {
    const char* name;
    const char* format;
    void (*change)(DATETIME&);
  };
  // Some rows change a field the format does not show, and there the text must stay as it was. In
  // "hh AM" the step from 10 to 22 hours keeps the number 10 and changes only the indicator, so an
  // engine comparing just the shown hour would miss it.
  const Row rows[] = {
      {"seconds", "HH:MM:SS", [](DATETIME& dt) { ++dt.seconds; }},
      {"minutes", "HH:MM:SS", [](DATETIME& dt) { ++dt.minutes; }},
      {"hundredths, not shown", "HH:MM:SS", [](DATETIME& dt) { dt.hundredths = 99; }},
      {"morning to afternoon", "hh AM", [](DATETIME& dt) { dt.hours += 12; }},
      {"year moves the day name", "ddd", [](DATETIME& dt) { ++dt.year; }},
      {"month moves the day name", "ddd", [](DATETIME& dt) { ++dt.month; }},
      {"day moves the day name", "ddd", [](DATETIME& dt) { ++dt.day; }},
      {"weekday field, never read", "ddd", [](DATETIME& dt) { dt.weekday = 3; }},
      {"month to an invalid one", "mmm!", [](DATETIME& dt) { dt.month = 13; }},
      {"zone", "zz:zz", [](DATETIME& dt) { dt.timezone = 330; }},
      {"zone undefined", "zz:zz", [](DATETIME& dt) { dt.timezone = -1; }},
      {"zone, not shown", "yyyy", [](DATETIME& dt) { dt.timezone = 60; }},
      {"day name in its table", "ddd", [](DATETIME&) { SetName(DayNames[6], "Samstag"); }},
      {"month name in its table", "mmm", [](DATETIME&) { SetName(MonthNames[1], "Januar"); }},
      {"name cut to nothing", "ddd, mmm", [](DATETIME&) { SetName(MonthNames[1], ""); }},
  };
  for (const Row& row : rows) {
    // Called by hand for each row, because the rows at the end write to the name tables and would
    // otherwise pass their names on to the next row.
    SetUp();
    DATETIME dt = Readings[0];
    // The small capacity between two full ones checks that a cut text does not return when there
    // is room for all of it again.
    for (std::size_t capacity : {MaxCapacity, std::size_t{3}, MaxCapacity}) {
      ExpectSame(dt, std::span<const char>(row.format, std::strlen(row.format)), capacity,
                 std::string(row.name) + ", before");
    }
    // The same object is changed in place, so the next call sees the same addresses with other
    // contents.
    row.change(dt);
    for (int pass = 0; pass < 2; ++pass)
      ExpectSame(dt, std::span<const char>(row.format, std::strlen(row.format)), MaxCapacity,
                 std::string(row.name) + ", after");
  }
}

// Two threads, each alternating two formats of its own, never see anything of the other's
// calls: the engine keeps nothing between calls.
TEST_F(FormatModelTest, TwoThreadsWithTheirOwnFormats) {
  // Both threads only read the global name tables; nothing may change them until both have been
  // joined.
  struct Case {
    const char* format;
    const char* expected;
  };
  // The loop stops at the first wrong text. Each thread writes to a flag and a buffer of its own,
  // and the main thread reads the flags after the joins, so no lock is needed.
  const auto run = [](Case a, Case b, bool* good) {
    for (int i = 0; i < 20000 && *good; ++i) {
      const Case& c = i % 2 == 0 ? a : b;
      char out[64];
      FormatDateTime(Readings[0], std::span<const char>(c.format, std::strlen(c.format)), out);
      *good = std::strcmp(out, c.expected) == 0;
    }
  };
  bool firstGood = true, secondGood = true;
  std::thread first(run, Case{"ddd yyyy", "Sat 2000"}, Case{"mmm dd", "Jan 01"}, &firstGood);
  std::thread second(run, Case{"HH:MM zz", "10:00 +10"}, Case{"yy SS", "00 00"}, &secondGood);
  first.join();
  second.join();
  EXPECT_TRUE(firstGood);
  EXPECT_TRUE(secondGood);
}

}  // namespace
