// The host zone read from TZif files: transitions, the footer rule, malformed data.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/hostzone.h"
#include "tests/common/temp_dir.h"

namespace {

using platform::HostZone;

// Seconds since 1970 by plain arithmetic, without any zone. The tests also use it to write local
// times, which ToUtc takes in the same form.
std::int64_t Utc(int year, unsigned month, unsigned day, int hours, int minutes, int seconds = 0) {
  const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day);
  return days.time_since_epoch().count() * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// Puts out the highest byte first and keeps the low width bytes. The cast to unsigned makes
// negative numbers come out in two's complement: -18000 in four bytes is FF FF B9 B0.
std::string BigEndian(std::int64_t value, int width) {
  std::string bytes;
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    bytes += static_cast<char>(static_cast<std::uint64_t>(value) >> shift & 0xFF);
  return bytes;
}

// A local time type: offset, summer flag, abbreviation.
struct Type {
  // Not explicit on purpose of use: a bare offset converts to a Type, so tables can say {spring,
  // 7200} and get a standard-time type called LMT.
  Type(std::int32_t offset, bool summer = false, std::string abbreviation = "LMT")
      : offset(offset), summer(summer), abbreviation(std::move(abbreviation)) {}
  std::int32_t offset;
  bool summer;
  std::string abbreviation;
};

struct Transition {
  std::int64_t utc;
  Type type;
};

// TZif data whose first local time type is `initial` (in force before the first transition)
// and with one type of its own per transition.
std::string Tzif(const std::vector<Transition>& transitions, const Type& initial,
                 const std::string& footer, char version = '2') {
  // The initial type takes index 0, so transition number i uses type i + 1. That is the number
  // written into the index bytes further down.
  std::vector<Type> types = {initial};
  for (const auto& t : transitions) types.push_back(t.type);
  std::string names;
  std::vector<std::size_t> nameAt;
  for (const Type& type : types) {
    // The position is noted before the name is appended, because a type record points to the first
    // letter of its name. Names end in a zero byte, and the position must fit in one byte.
    nameAt.push_back(names.size());
    names += type.abbreviation + '\0';
  }
  const auto block = [&](int width) {
    // The header has 44 bytes: magic, version, 15 reserved bytes and six counts of four bytes. The
    // first three counts, for the UT and standard indicators and leap seconds, are zero, so those
    // sections are absent.
    std::string header = "TZif" + std::string(1, version) + std::string(15, '\0');
    for (std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0}, transitions.size(),
                              types.size(), names.size()})
      header += BigEndian(static_cast<std::int64_t>(count), 4);
    std::string data;
    // The order is fixed by the format: all times, then one index byte per transition, then six
    // bytes per type, then the names. The width changes the times alone.
    for (const auto& t : transitions) data += BigEndian(t.utc, width);
    for (std::size_t i = 0; i < transitions.size(); ++i) data += static_cast<char>(i + 1);
    for (std::size_t i = 0; i < types.size(); ++i) {
      data += BigEndian(types[i].offset, 4) + static_cast<char>(types[i].summer) +
              static_cast<char>(nameAt[i]);
    }
    return header + data + names;
  };
  // Version 1 data is a single block with 4-byte times and has no footer. Later versions repeat
  // the block with 8-byte times and add the rule between two newlines.
  if (version == '\0') return block(4);
  return block(4) + block(8) + "\n" + footer + "\n";
}

// Each zone in a file of its own: the database layer keeps what it read under the file's
// name for the rest of the run.
class ZoneFiles {
 public:
  // The stream is a temporary that closes at the end of its statement, so the data is in the file
  // before the path is handed out.
  std::string Write(const std::string& data) {
    const std::string path = dir_.File("zone" + std::to_string(count_++));
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  std::optional<HostZone> Load(const std::string& data) {
    return HostZone::Load(Write(data).c_str());
  }

 private:
  testsupport::TempDir dir_{"velmora-hostzone"};
  int count_ = 0;
};

HostZone ZoneOf(const std::string& data) {
  // Static, so the count goes on from call to call and no file name is used twice. The directory
  // also lasts until the program ends.
  static ZoneFiles files;
  const auto zone = files.Load(data);
  EXPECT_TRUE(zone.has_value());
  // An empty zone stands in after a refused file, so the test reports a failure instead of
  // throwing.
  return zone.value_or(HostZone());
}

const Type Cet(3600, false, "CET"), Cest(7200, true, "CEST");

// A table that ends in 2020 with the rule's own types, as zic writes one: the rule decides
// the times after it.
std::string TableThenRule(const char* rule, const Type& standard, const Type& summer,
                          bool southern = false) {
  // In the south the year's changes are the other way round: April brings standard time and
  // October summer time, so the table ends in summer.
  const std::int64_t april = Utc(2020, 4, 5, 1, 0), october = Utc(2020, 10, 4, 1, 0);
  if (southern) return Tzif({{april, standard}, {october, summer}}, standard, rule);
  return Tzif({{april, summer}, {october, standard}}, standard, rule);
}

struct RuleZone {
  const char* rule;
  Type standard;
  Type summer;
  bool southern = false;
};

// Holds a reference, so the zones must be declared before the rows and outlive them.
struct RuleRow {
  const RuleZone& zone;
  std::int64_t utc;
  std::int32_t offset;
  std::source_location where = std::source_location::current();
};

TEST(HostZone, FooterRuleDecidesAfterTheTable) {
  // Times in a rule are local, in the offset valid before the change. 02:00 in March at one hour
  // ahead and 03:00 in October at two hours ahead are both 01:00 UTC, which the first four rows
  // test to the second.
  const RuleZone cet{"CET-1CEST,M3.5.0,M10.5.0/3", Cet, Cest};
  // The sign in a rule counts west, so 3 means -10800 seconds. There is no summer part, so both
  // types are alike.
  const RuleZone minus3{"<-03>3", {-10800, false, "-03"}, {-10800, false, "-03"}};
  const RuleZone sydney{"AEST-10AEDT,M10.1.0,M4.1.0/3", {36000, false, "AEST"},
                        {39600, true, "AEDT"}, true};
  const Type est(-18000, false, "EST"), edt(-14400, true, "EDT");
  const RuleZone newYork{"EST5EDT,M3.2.0,M11.1.0", est, edt};
  const RuleZone india{"<+0530>-5:30", {19800, false, "+0530"}, {19800, false, "+0530"}};
  const RuleZone israel{"IST-2IDT,M3.4.4/26,M10.5.0", {7200, false, "IST"}, {10800, true, "IDT"}};
  // Summer starts on day 0 at 00:00 and ends at 25:00 on 31 December, which is midnight in
  // standard time. The next summer starts at that moment, so the offset stays -14400 all year.
  const RuleZone allYear{"EST5EDT,0/0,J365/25", est, edt};
  const Type aaa(0, false, "AAA"), bbb(3600, true, "BBB");
  // J60 leaves 29 February out of the count and is 1 March in every year. The form without J
  // counts from 0 and includes it, so day 59 of the leap year 2032 is 29 February.
  const RuleZone julian{"AAA0BBB,J60/0,J300/0", aaa, bbb};
  const RuleZone zeroBased{"AAA0BBB,59/0,300/0", aaa, bbb};
  const RuleRow rows[] = {
      {cet, Utc(2030, 3, 31, 0, 59, 59), 3600},
      {cet, Utc(2030, 3, 31, 1, 0), 7200},
      {cet, Utc(2030, 10, 27, 0, 59, 59), 7200},
      {cet, Utc(2030, 10, 27, 1, 0), 3600},
      {minus3, Utc(2030, 7, 1, 12, 0), -10800},
      {sydney, Utc(2030, 1, 15, 12, 0), 39600},
      {sydney, Utc(2030, 7, 1, 12, 0), 36000},
      {newYork, Utc(2030, 7, 1, 12, 0), -14400},
      {newYork, Utc(2030, 12, 1, 12, 0), -18000},
      {india, Utc(2030, 7, 1, 12, 0), 19800},
      // Thursday 26:00 is Friday 02:00: the 28th of March 2030 is the fourth Thursday.
      {israel, Utc(2030, 3, 28, 23, 59, 59), 7200},
      {israel, Utc(2030, 3, 29, 0, 0), 10800},
      {allYear, Utc(2030, 1, 1, 12, 0), -14400},
      {allYear, Utc(2030, 12, 31, 12, 0), -14400},
      {julian, Utc(2032, 2, 29, 23, 59, 59), 0},
      {julian, Utc(2032, 3, 1, 0, 0), 3600},
      {zeroBased, Utc(2032, 2, 28, 23, 59, 59), 0},
      {zeroBased, Utc(2032, 2, 29, 0, 0), 3600},
  };
  for (const auto& row : rows) {
    const RuleZone& zone = row.zone;
    const std::string data = TableThenRule(zone.rule, zone.standard, zone.summer, zone.southern);
    EXPECT_EQ(ZoneOf(data).OffsetAt(row.utc), row.offset)
        << zone.rule << ", row at line " << row.where.line();
  }
}

// A malformed rule for later times is not used: the table's last offset holds, or the
// whole file is refused.
TEST(HostZone, MalformedRulesAreNotRead) {
  ZoneFiles files;
  // The rules are wrong in different ways: a name of two letters, no offset, an unclosed bracket,
  // month 13, week 6, weekday 7, day J0, 200 hours, or text left over at the end.
  for (const char* rule : {"CE-1", "CET", "CET25", "<CET-1", "CET-1CEST,M3.5.0",
                           "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                           "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J100",
                           "CET-1CEST,M3.5.0/200,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0,x"}) {
    const auto zone = files.Load(TableThenRule(rule, Cet, Cest));
    if (zone) {
      // The table ends in standard time, so its last offset in July is 3600. A summer rule read in
      // spite of its fault could show itself here as 7200.
      EXPECT_EQ(zone->OffsetAt(Utc(2030, 7, 1, 12, 0)), 3600) << '"' << rule << '"';
    }
  }
}

TEST(HostZone, TransitionsDecideWithinTheTable) {
  const std::int64_t spring = Utc(2024, 3, 31, 1, 0);
  const std::int64_t autumn = Utc(2024, 10, 27, 1, 0);
  const std::vector<Transition> table = {{spring, 7200}, {autumn, 3600}};
  // Has the names and summer flags that the footer rule uses, so table and rule agree on their
  // types.
  const std::vector<Transition> cetTable = {{spring, Cest}, {autumn, Cet}};
  const struct {
    const char* name;
    std::string data;
    std::int64_t utc;
    std::int32_t offset;
  } rows[] = {
      {"before the first", Tzif(table, 3600, ""), spring - 1, 3600},
      {"at the first", Tzif(table, 3600, ""), spring, 7200},
      {"between", Tzif(table, 3600, ""), autumn - 1, 7200},
      {"after the last, no rule", Tzif(table, 3600, ""), Utc(2025, 7, 1, 0, 0), 3600},
      {"after the last, the rule", Tzif(cetTable, Cet, "CET-1CEST,M3.5.0,M10.5.0/3"),
       Utc(2025, 7, 1, 0, 0), 7200},
      {"version 1 data", Tzif(table, 3600, "", '\0'), autumn - 1, 7200},
  };
  for (const auto& row : rows) EXPECT_EQ(ZoneOf(row.data).OffsetAt(row.utc), row.offset) << row.name;
}

TEST(HostZone, LocalTimesFindTheirInstant) {
  const std::int64_t spring = Utc(2024, 3, 31, 1, 0);  // 02:00 becomes 03:00
  const std::int64_t autumn = Utc(2024, 10, 27, 1, 0);  // 03:00 becomes 02:00
  const HostZone zone = ZoneOf(Tzif({{spring, 7200}, {autumn, 3600}}, 3600, ""));
  EXPECT_EQ(zone.ToUtc(Utc(2024, 1, 15, 13, 0)), Utc(2024, 1, 15, 12, 0));
  EXPECT_EQ(zone.ToUtc(Utc(2024, 7, 1, 14, 0)), Utc(2024, 7, 1, 12, 0));
  // One second apart in UTC, the local times 01:59:59 and 03:00 are the two edges of the skipped
  // hour.
  EXPECT_EQ(zone.ToUtc(Utc(2024, 3, 31, 1, 59, 59)), spring - 1);
  EXPECT_EQ(zone.ToUtc(Utc(2024, 3, 31, 3, 0)), spring);
  // 02:30 does not exist that day; it counts in winter time, which is 03:30 summer time.
  EXPECT_EQ(zone.ToUtc(Utc(2024, 3, 31, 2, 30)), Utc(2024, 3, 31, 1, 30));
  // 02:30 happens twice in autumn; either instant shows it.
  const std::int64_t local = Utc(2024, 10, 27, 2, 30);
  const std::int64_t utc = zone.ToUtc(local);
  EXPECT_TRUE(utc == Utc(2024, 10, 27, 0, 30) || utc == Utc(2024, 10, 27, 1, 30));
}

TEST(HostZone, MalformedDataIsRefusedAndAMissingFileIsUtc) {
  const std::string good = Tzif({{Utc(2024, 3, 31, 1, 0), 7200}}, 3600, "");
  std::string badIndex = Tzif({{Utc(2024, 3, 31, 1, 0), 7200}}, 3600, "", '\0');
  // In version 1 data the single block is the one read. The index follows the 44-byte header and
  // one 4-byte time, so it is byte 48.
  badIndex[44 + 4] = 5;  // the first transition's type, past the two there are
  std::string unsorted =
      Tzif({{Utc(2024, 10, 27, 1, 0), 3600}, {Utc(2024, 3, 31, 1, 0), 7200}}, 3600, "", '\0');
  const struct {
    const char* name;
    std::string data;
  } rows[] = {
      {"empty", ""},
      {"wrong magic", "TZix" + good.substr(4)},
      {"cut short", good.substr(0, 60)},
      {"type out of range", badIndex},
      {"transitions out of order", unsorted},
  };
  ZoneFiles files;
  // Load reports bad data with an empty result, while FromFile below falls back to UTC, offset 0.
  for (const auto& row : rows) EXPECT_FALSE(files.Load(row.data).has_value()) << row.name;
  EXPECT_EQ(HostZone::FromFile("/nonexistent/localtime").OffsetAt(Utc(2024, 7, 1, 0, 0)), 0);
}

}  // namespace
