// The stored window position record: its text, and which texts are refused.
#include <gtest/gtest.h>

#include <source_location>
#include <string>

#include "platform/inidata/windowrecord.h"

namespace {

using inidata::DecodeWindowRecord;
using inidata::EncodeWindowRecord;
using inidata::WindowRecord;
using std::string_literals::operator""s;

// Passes the bytes with their exact count, so each test decides whether a terminator is present
// and whether bytes follow it.
std::optional<WindowRecord> Decode(const std::string& stored) {
  return DecodeWindowRecord(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
}

TEST(WindowRecord, RoundTripsThroughItsText) {
  struct Case {
    const char* name;
    WindowRecord record;
    const char* text;
  };
  // Positions may span the full signed 32-bit range, while sizes start at 0; the last row takes
  // both to their ends.
  const Case cases[] = {
      {"ordinary window", {211, 14, 516, 238, false}, "211 14 516 238 0"},
      {"maximised", {0, 0, 1024, 768, true}, "0 0 1024 768 1"},
      {"left of and below the desktop", {-8, -30, 200, 100, false}, "-8 -30 200 100 0"},
      {"extreme values", {INT32_MIN, INT32_MAX, 0, INT32_MAX, true},
       "-2147483648 2147483647 0 2147483647 1"},
  };
  auto check = [](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    EXPECT_EQ(EncodeWindowRecord(row.record), row.text);
    // Encoding gives the text without a terminator, but decoding demands one, so a single null is
    // added here.
    EXPECT_EQ(Decode(row.text + "\0"s), row.record);
  };
  for (const auto& row : cases) check(row);
}

TEST(WindowRecord, RefusesAnythingElse) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // Apart from the first two rows, each text ends in a null, so it is refused for the fault its
  // name gives and not for a missing terminator. 4294967296 is 2 to the power of 32: cut down to
  // 32 bits it would become 0, an acceptable height, so the range must be checked before
  // narrowing.
  const Case cases[] = {
      {"no terminator", "1 2 3 4 0"},
      {"empty", ""},
      {"four fields", "1 2 3 4\0"s},
      {"six fields", "1 2 3 4 0 5\0"s},
      {"two spaces", "1  2 3 4 0\0"s},
      {"trailing space", "1 2 3 4 0 \0"s},
      {"maximised is neither 0 nor 1", "1 2 3 4 2\0"s},
      {"negative width", "1 2 -3 4 0\0"s},
      {"negative height", "1 2 3 -4 0\0"s},
      {"beyond 32 bits", "1 2 3 4294967296 0\0"s},
      {"text after an inner terminator", "1 2 3 4 0\0x\0"s},
      {"not a number", "1 2 three 4 0\0"s},
  };
  auto check = [](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    EXPECT_EQ(Decode(row.stored), std::nullopt);
  };
  for (const auto& row : cases) check(row);
}

// Checks the fitting by itself, without any window, and with the maximised flag passing through
// unchanged.
TEST(WindowRecord, IsFittedOntoTheScreen) {
  struct Case {
    const char* name;
    WindowRecord stored;
    WindowRecord fitted;  // on a screen of 800 x 600
    // Filled in where each row is initialised, so a failure message gives the line of the row
    // itself.
    std::source_location at = std::source_location::current();
  };
  // An oversized side is cut first and the corner is then held between 0 and screen minus size:
  // 422 becomes 800 - 516 = 284, and 500 becomes 600 - 238 = 362. With no size the corner may lie
  // on the edge itself, 800,600. In the last row, adding position and size in 32 bits would
  // overflow, so the fitting has to manage without such a sum.
  const Case cases[] = {
      {"inside, kept as it is", {10, 20, 516, 238, false}, {10, 20, 516, 238, false}},
      {"filling the screen exactly", {0, 0, 800, 600, true}, {0, 0, 800, 600, true}},
      {"past the right edge, moved left", {422, 28, 516, 238, false}, {284, 28, 516, 238, false}},
      {"above the top, moved down", {10, 500, 516, 238, false}, {10, 362, 516, 238, false}},
      {"left of and below, moved in", {-8, -30, 200, 100, false}, {0, 0, 200, 100, false}},
      {"wider than the screen, shrunk to its width", {-50, 20, 1200, 238, false}, {0, 20, 800, 238, false}},
      {"larger both ways, the whole screen", {300, 300, 2000, 1500, true}, {0, 0, 800, 600, true}},
      {"no size, only moved", {900, 700, 0, 0, false}, {800, 600, 0, 0, false}},
      {"at the ends of the range", {INT32_MIN, INT32_MAX, INT32_MAX, 10, false}, {0, 590, 800, 10, false}},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(inidata::FitOnScreen(row.stored, 800, 600), row.fitted) << row.name << " (line " << row.at.line() << ")";
  }
}

}  // namespace
