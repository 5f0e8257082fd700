// `velmora settings`, run as the built executable: output, exit codes, files left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "platform/inidata/inidata.h"
#include "tests/common/run.h"
#include "tests/inidata/scratch.h"

namespace {

using std::string_literals::operator""s;
using testsupport::ProgramRun;
using testsupport::RunVelmora;

// Runs velmora settings ARGS in the folder `cwd`.
ProgramRun RunSettings(const ScratchDir& cwd, const std::vector<std::string>& args) {
  // The subcommand goes in front of the row's own words, so a row's args hold just what follows
  // `velmora settings`; an empty args list runs the bare subcommand.
  std::vector<std::string> words = {"settings"};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::RunOptions options;
  // The scratch directory is the working directory, so a relative name such as other.ini, or
  // Velmora.INI when a row gives no --file, refers to the file prepared for that row.
  options.directory = cwd.Path();
  return RunVelmora(words, options);
}

// One stored value with its two names. The value holds the raw bytes, including a terminating null
// where one was stored, so a text and the same bytes without a terminator compare as different.
struct Entry {
  std::string app, key, value;
  bool operator==(const Entry&) const = default;
};
using Entries = std::vector<Entry>;

// Builds a settings file holding exactly these entries. An ASSERT in here leaves this helper
// alone, not the test that called it, so the row still runs after a failed store.
void Store(const std::string& file, const Entries& entries) {
  HINI ini = INIData_CreateINIFile(file.c_str());
  ASSERT_TRUE(INIData_INIValid(ini));
  // The put takes an explicit size instead of looking for a terminator, which is how values with
  // no bytes or with inner nulls get into the file.
  for (const auto& entry : entries)
    ASSERT_TRUE(INIData_INIPut(ini, entry.app.c_str(), entry.key.c_str(), entry.value.data(),
                               entry.value.size()));
  INIData_CloseINIFile(ini);
}

// Reads the whole file back through the library in the order in which it enumerates the entries.
// Comparing two Entries is sensitive to that order, so expected lists must be written in it.
Entries Listing(const std::string& file) {
  Entries entries;
  HINI ini = INIData_OpenINIFile(file.c_str());
  // The callback is a plain function and its lambda can capture nothing, so the vector to fill
  // travels through the context pointer.
  INIData_ForEach(
      ini,
      [](const IniEntry& entry, void* context) {
        // Building the string from pointer and size keeps inner nulls: the three bytes ff 00 78
        // stay three, where a conversion from a C string would stop after the first.
        static_cast<Entries*>(context)->push_back(
            {entry.app, entry.key,
             std::string(reinterpret_cast<const char*>(entry.value), entry.size)});
      },
      &entries);
  INIData_CloseINIFile(ini);
  return entries;
}

// The s suffix makes the written \0 part of the string: "8.Helv\0"s is 7 bytes. The second value
// is the single byte 03 without a terminator, so the listing shows it as hex:03 and not as text.
const Entries kSettings = {{"Font", "MainDlg", "8.Helv\0"s},
                           {"StartingPage", "MainNotebook", "\x03"s}};
// Empty and NoBytes differ by one byte: a lone terminator is an empty text and lists as nothing,
// while zero bytes list as a bare "hex:". The entries are stored in a different order from the one
// expected in the listing, where Bytes comes first and Tab last.
const Entries kOddValues = {{"A", "Tab", "a\tb\0"s},
                            {"A", "Empty", "\0"s},
                            {"A", "NoBytes", ""},
                            {"A", "Bytes", "\xff\0x"s}};
// A tab or newline inside a name would be mistaken for the listing's own separators. Such a name
// is expected in hex with a closing 00 byte, although the name given here has no terminator.
const Entries kOddNames = {{"Line\nBreak", "Key", "v\0"s}, {"App", "Tab\tKey", "w\0"s}};

// What is on disk before the command runs. Nothing leaves the path free, and TextFile puts plain
// text there that the command must refuse without changing it.
enum class Before { Nothing, Settings, OddValues, OddNames, TextFile };

struct Case {
  const char* name;
  Before before;
  std::vector<std::string> args;
  // The rows use three values: 0 for success, 1 for a command that could not be carried out, and
  // 64 for a wrong command line.
  int status;
  std::string out;
  std::optional<Entries> after = std::nullopt;  // none: the file is exactly as before
  const char* file = "Velmora.INI";              // where `before` goes
};

TEST(SettingsCommand, OutputExitCodeAndFile) {
  ASSERT_TRUE(std::filesystem::exists(VELMORA_BIN_DIR "/velmora")) << "velmora is not built";
  // The rows are grouped by exit code: 0, then 1, then 64. In the row for `--`, the words after it
  // are plain names and values, so --file becomes a key and -v its value, stored as the three
  // bytes "-v\0".
  const Case cases[] = {
      {"list shows texts as text and bytes as hex", Before::Settings, {"list"}, 0,
       "Font\tMainDlg\t8.Helv\nStartingPage\tMainNotebook\thex:03\n"},
      {"list shows what would break a line as hex", Before::OddValues, {"list"}, 0,
       "A\tBytes\thex:ff0078\nA\tEmpty\t\nA\tNoBytes\thex:\nA\tTab\thex:61096200\n"},
      {"list shows names that would break a line as hex", Before::OddNames, {"list"}, 0,
       "App\thex:546162094b657900\tw\nhex:4c696e650a427265616b00\tKey\tv\n"},
      {"get ignores letter case", Before::Settings, {"get", "font", "MAINDLG"}, 0, "8.Helv\n"},
      {"get shows bytes as hex", Before::Settings, {"get", "StartingPage", "MainNotebook"}, 0,
       "hex:03\n"},
      {"--file names the file", Before::Settings, {"--file", "other.ini", "get", "Font", "MainDlg"},
       0, "8.Helv\n", std::nullopt, "other.ini"},
      {"--file= names the file", Before::Settings, {"--file=other.ini", "list"}, 0,
       "Font\tMainDlg\t8.Helv\nStartingPage\tMainNotebook\thex:03\n", std::nullopt, "other.ini"},
      {"set creates a missing file", Before::Nothing, {"set", "$SYS", "language", "de"}, 0, "",
       Entries{{"$SYS", "language", "de\0"s}}},
      {"set replaces the value and keeps the names", Before::Settings,
       {"set", "FONT", "maindlg", "10.Courier"}, 0, "",
       Entries{{"Font", "MainDlg", "10.Courier\0"s}, {"StartingPage", "MainNotebook", "\x03"s}}},
      {"delete removes the entry", Before::Settings, {"delete", "font", "maindlg"}, 0, "",
       Entries{{"StartingPage", "MainNotebook", "\x03"s}}},
      {"-- ends the options", Before::Settings, {"--", "set", "App", "--file", "-v"}, 0, "",
       Entries{{"App", "--file", "-v\0"s}, kSettings[0], kSettings[1]}},

      {"list of a missing file", Before::Nothing, {"list"}, 1, ""},
      {"get from a missing file", Before::Nothing, {"get", "Font", "MainDlg"}, 1, ""},
      {"delete from a missing file", Before::Nothing, {"delete", "Font", "MainDlg"}, 1, ""},
      {"get of a missing key", Before::Settings, {"get", "Font", "EditDlg"}, 1, ""},
      {"delete of a missing key", Before::Settings, {"delete", "Font", "EditDlg"}, 1, ""},
      {"list of a text file", Before::TextFile, {"list"}, 1, ""},
      {"set into a text file", Before::TextFile, {"set", "Font", "MainDlg", "8.Helv"}, 1, ""},

      {"no command", Before::Settings, {}, 64, ""},
      {"unknown command", Before::Settings, {"show"}, 64, ""},
      {"get with one name", Before::Settings, {"get", "Font"}, 64, ""},
      {"set without a value", Before::Nothing, {"set", "Font", "MainDlg"}, 64, ""},
      {"list with an argument", Before::Settings, {"list", "Font"}, 64, ""},
      {"unknown option", Before::Settings, {"--force", "delete", "Font", "MainDlg"}, 64, ""},
      {"--file without a path", Before::Settings, {"--file"}, 64, ""},
  };
  auto check = [](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    // Each row gets its own directory, so a file made or changed by one row cannot affect the
    // next.
    ScratchDir dir;
    // In the --file rows this is other.ini and no Velmora.INI exists, so a command that ignored
    // the option would find no settings and fail the row.
    std::string file = dir.File(row.file);
    if (row.before == Before::Settings) Store(file, kSettings);
    if (row.before == Before::OddValues) Store(file, kOddValues);
    if (row.before == Before::OddNames) Store(file, kOddNames);
    if (row.before == Before::TextFile) WriteBytes(file, "[Font]\nMainDlg=8.Helv\n");
    // Both facts are taken after the file is prepared and before the command runs; they are the
    // baseline for rows that expect no change.
    bool existed = std::filesystem::exists(file);
    std::string bytes = existed ? ReadBytes(file) : "";

    const ProgramRun result = RunSettings(dir, row.args);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.out, row.out);
    // Success is silent; a failure is one line; a usage error shows the usage.
    auto lines = std::count(result.err.begin(), result.err.end(), '\n');
    // Compares two truths, so it fails both when a success prints a line and when a failure prints
    // none. Lines are counted by their newlines.
    EXPECT_EQ(lines == 0, row.status == 0) << result.err;
    if (row.status == 1) {
      EXPECT_EQ(lines, 1) << result.err;
    }
    // After a change the entries are compared and not the file's bytes, since the rows fix what is
    // stored and not how the file lays it out.
    if (row.after) {
      EXPECT_EQ(Listing(file), *row.after);
    } else {
      // Catches a command that creates a file as a side effect, such as list or get on a missing
      // one, as well as one that removes the file.
      EXPECT_EQ(std::filesystem::exists(file), existed);
      if (existed) {
        EXPECT_EQ(ReadBytes(file), bytes);
      }
    }
  };
  for (const auto& row : cases) check(row);
}

}  // namespace
