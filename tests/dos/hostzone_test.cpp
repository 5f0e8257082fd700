// The host zone read from TZif data: transitions, the footer rule, malformed data.
#include <gtest/gtest.h>

#include <chrono>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/hostzone.h"

namespace {

using platform::HostZone;

std::int64_t Utc(int year, unsigned month, unsigned day, int hours, int minutes, int seconds = 0) {
  const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day);
  return days.time_since_epoch().count() * 86400 + hours * 3600 + minutes * 60 + seconds;
}

std::string BigEndian(std::int64_t value, int width) {
  std::string bytes;
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    bytes += static_cast<char>(static_cast<std::uint64_t>(value) >> shift & 0xFF);
  return bytes;
}

struct Transition {
  std::int64_t utc;
  std::int32_t offset;
};

// TZif data with one local time type per transition (type 0 before the first).
std::string Tzif(const std::vector<Transition>& transitions, std::int32_t initialOffset,
                 const std::string& footer, char version = '2') {
  const auto block = [&](int width) {
    std::string header = "TZif" + std::string(1, version) + std::string(15, '\0');
    for (std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0}, transitions.size(),
                              transitions.size() + 1, std::size_t{1}})
      header += BigEndian(static_cast<std::int64_t>(count), 4);
    std::string data;
    for (const auto& t : transitions) data += BigEndian(t.utc, width);
    for (std::size_t i = 0; i < transitions.size(); ++i) data += static_cast<char>(i + 1);
    data += BigEndian(initialOffset, 4) + std::string(2, '\0');
    for (const auto& t : transitions) data += BigEndian(t.offset, 4) + std::string(2, '\0');
    return header + data + std::string(1, '\0');
  };
  if (version == '\0') return block(4);
  return block(4) + block(8) + "\n" + footer + "\n";
}

HostZone ZoneOf(const std::string& data) {
  const auto zone = HostZone::FromTzif(data);
  EXPECT_TRUE(zone.has_value());
  return zone.value_or(HostZone());
}

struct RuleRow {
  const char* rule;
  std::int64_t utc;
  std::int32_t offset;
  std::source_location where = std::source_location::current();
};

TEST(HostZone, FooterRuleDecidesWhenThereAreNoTransitions) {
  const RuleRow rows[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2030, 3, 31, 0, 59, 59), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2030, 3, 31, 1, 0), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2030, 10, 27, 0, 59, 59), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2030, 10, 27, 1, 0), 3600},
      {"<-03>3", Utc(2030, 7, 1, 12, 0), -10800},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 1, 15, 12, 0), 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2030, 7, 1, 12, 0), 36000},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2030, 7, 1, 12, 0), -14400},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2030, 12, 1, 12, 0), -18000},
      {"EST5EDT", Utc(2030, 7, 1, 12, 0), -14400},
      {"<+0530>-5:30", Utc(2030, 7, 1, 12, 0), 19800},
      // Thursday 26:00 is Friday 02:00: the 28th of March 2030 is the fourth Thursday.
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2030, 3, 28, 23, 59, 59), 7200},
      {"IST-2IDT,M3.4.4/26,M10.5.0", Utc(2030, 3, 29, 0, 0), 10800},
      {"EST5EDT,0/0,J365/25", Utc(2030, 1, 1, 12, 0), -14400},
      {"EST5EDT,0/0,J365/25", Utc(2030, 12, 31, 12, 0), -14400},
      {"AAA0BBB,J60/0,J300/0", Utc(2032, 2, 29, 23, 59, 59), 0},
      {"AAA0BBB,J60/0,J300/0", Utc(2032, 3, 1, 0, 0), 3600},
      {"AAA0BBB,59/0,300/0", Utc(2032, 2, 28, 23, 59, 59), 0},
      {"AAA0BBB,59/0,300/0", Utc(2032, 2, 29, 0, 0), 3600},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ZoneOf(Tzif({}, 0, row.rule)).OffsetAt(row.utc), row.offset)
        << row.rule << ", row at line " << row.where.line();
  }
}

TEST(HostZone, MalformedRulesAreNotRead) {
  for (const char* rule : {"", "CE-1", "CET", "CET25", "<CET-1", "CET-1CEST,M3.5.0",
                           "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                           "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J100",
                           "CET-1CEST,M3.5.0/200,M10.5.0", "CET-1CEST,M3.5.0,M10.5.0,x"}) {
    EXPECT_FALSE(platform::ParsePosixZoneRule(rule).has_value()) << '"' << rule << '"';
  }
}

TEST(HostZone, TransitionsDecideWithinTheTable) {
  const std::int64_t spring = Utc(2024, 3, 31, 1, 0);
  const std::int64_t autumn = Utc(2024, 10, 27, 1, 0);
  const std::vector<Transition> table = {{spring, 7200}, {autumn, 3600}};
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
      {"after the last, the rule", Tzif(table, 3600, "CET-1CEST,M3.5.0,M10.5.0/3"),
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
  for (const auto& row : rows) EXPECT_FALSE(HostZone::FromTzif(row.data).has_value()) << row.name;
  EXPECT_EQ(HostZone::FromFile("/nonexistent/localtime").OffsetAt(Utc(2024, 7, 1, 0, 0)), 0);
}

}  // namespace
