// The settings library in one process: texts and bytes, names, capacities, unusable files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <source_location>
#include <string>
#include <vector>

#include "platform/inidata/inidata.h"
#include "tests/inidata/scratch.h"

namespace {

using std::string_literals::operator""s;

// The default comparison covers the full length of each string, including NULs inside a value and
// at its end.
struct Entry {
  std::string app, key, value;
  bool operator==(const Entry&) const = default;
};

// The callback has no captures, so that it can be passed as a plain function, and the vector
// travels through the context pointer instead. Each value is built from its size and not up to a
// NUL, which lets the tests see whether a terminator was stored.
std::vector<Entry> Listing(HINI ini) {
  std::vector<Entry> entries;
  INIData_ForEach(
      ini,
      [](const IniEntry& entry, void* context) {
        static_cast<std::vector<Entry>*>(context)->push_back(
            {entry.app, entry.key,
             std::string(reinterpret_cast<const char*>(entry.value), entry.size)});
      },
      &entries);
  return entries;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = INIData_CreateINIFile(name_.c_str());
    ASSERT_TRUE(INIData_INIValid(ini_));
  }
  // Also runs when the check in SetUp has failed or a test has closed the file itself. Both are
  // fine, because closing a null handle is allowed.
  void TearDown() override { INIData_CloseINIFile(ini_); }

  // Has to be declared before name_, whose initializer calls it. The folder also outlives the open
  // file, since members are destroyed only after TearDown has closed the handle.
  ScratchDir dir_;
  std::string name_ = dir_.File("Velmora.INI");
  HINI ini_ = nullptr;
};

// How an entry gets into the file before a row reads it.
enum class Put { Text, Bytes };
// A Text entry goes in through INIData_INIPutString with the capacity, a Bytes entry through
// INIData_INIPut with the length of value.
struct Stored {
  Put how;
  const char* app;
  const char* key;
  std::string value;
  std::size_t capacity = 512;  // for texts
};

// When found is false, text is not looked at, and the check asks for an untouched buffer instead.
struct GetStringCase {
  const char* name;
  std::vector<Stored> stored;
  const char* app;
  const char* key;
  std::size_t capacity;
  bool found;
  std::string text;
};

// Reading counts the terminator within the capacity: 3 bytes give "14" of "14.Helvetica", and
// "abc" just fits into 4. Putting counts characters only, so a capacity of 3 stores "abc" of
// "abcdef".
TEST_F(SettingsFile, GetStringGivesWhatWasPutWithinCapacity) {
  const GetStringCase cases[] = {
      {"same names", {{Put::Text, "$SYS", "dateformat", "ddd"}}, "$SYS", "dateformat", 64, true,
       "ddd"},
      {"names differ in letter case", {{Put::Text, "$SYS", "language", "de"}}, "$sys", "LANGUAGE",
       32, true, "de"},
      {"a put under another case replaces the value",
       {{Put::Text, "$SYS", "language", "de"}, {Put::Text, "$SYS", "Language", "fr"}}, "$SYS",
       "language", 32, true, "fr"},
      {"same key under another application is another entry",
       {{Put::Text, "Font", "MainDlg", "8.Helv"}}, "$SYS", "MainDlg", 256, false, ""},
      {"missing key", {{Put::Text, "Font", "MainDlg", "8.Helv"}}, "Font", "EditDlg", 256, false,
       ""},
      {"text longer than the buffer is cut and terminated",
       {{Put::Text, "Font", "BigFont", "14.Helvetica"}}, "Font", "BigFont", 3, true, "14"},
      {"text exactly filling the buffer", {{Put::Text, "Font", "BigFont", "abc"}}, "Font",
       "BigFont", 4, true, "abc"},
      {"empty text is found and empty", {{Put::Text, "Font", "MainDlgTabs", ""}}, "Font",
       "MainDlgTabs", 256, true, ""},
      {"put capacity cuts the stored text", {{Put::Text, "A", "K", "abcdef", 3}}, "A", "K", 64,
       true, "abc"},
      {"raw bytes without terminator read as terminated text", {{Put::Bytes, "A", "K", "xyz"}},
       "A", "K", 64, true, "xyz"},
      {"text ends at an embedded terminator", {{Put::Bytes, "A", "K", "ab\0cd"s}}, "A", "K", 64,
       true, "ab"},
  };
  auto check = [&](const GetStringCase& row, std::source_location where =
                                                   std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    // Each row gets a file of its own, named after the row, so entries of earlier rows cannot be
    // found by mistake. The file opened by the fixture stays unused here.
    HINI ini = INIData_CreateINIFile(dir_.File(std::string(row.name) + ".INI").c_str());
    ASSERT_TRUE(INIData_INIValid(ini));
    for (const Stored& entry : row.stored) {
      // The text call sees a C string and would end at the first NUL. Only the byte call with its
      // explicit size can store all five bytes of "ab\0cd".
      bool put = entry.how == Put::Text
                     ? INIData_INIPutString(ini, entry.app, entry.key, entry.value.c_str(),
                                            entry.capacity)
                     : INIData_INIPut(ini, entry.app, entry.key, entry.value.data(),
                                      entry.value.size());
      ASSERT_TRUE(put);
    }
    // Guard bytes after the buffer show any write past its capacity.
    std::string buffer(row.capacity + 8, '~');
    EXPECT_EQ(INIData_INIGetString(ini, row.app, row.key, buffer.data(), row.capacity), row.found);
    if (row.found) {
      EXPECT_EQ(std::string(buffer.c_str()), row.text);
    } else {
      // A missing entry leaves the caller's buffer as it was, without even a NUL at its start, so
      // a caller can fill in a default beforehand.
      EXPECT_EQ(buffer.substr(0, row.capacity), std::string(row.capacity, '~'));
    }
    EXPECT_EQ(buffer.substr(row.capacity), std::string(8, '~'));
    INIData_CloseINIFile(ini);
  };
  for (const auto& row : cases) check(row);
}

// A capacity of 4 keeps four characters of "abcdef" and adds the terminator, so five bytes are
// stored. The listing is sorted by key, which puts Cut before MainDlg although it was written
// later.
TEST_F(SettingsFile, PutStringStoresTheTerminator) {
  ASSERT_TRUE(INIData_INIPutString(ini_, "Font", "MainDlg", "8.Helv", 256));
  ASSERT_TRUE(INIData_INIPutString(ini_, "Font", "Cut", "abcdef", 4));
  EXPECT_EQ(Listing(ini_), (std::vector<Entry>{{"Font", "Cut", "abcd\0"s},
                                               {"Font", "MainDlg", "8.Helv\0"s}}));
}

// The second put finds the entry "language" under another case, replaces its value with "fr" and
// leaves its name alone. The spelling belongs to each entry and not to the application: "font" and
// "Font" stay side by side, and BigFont comes before MainDlg because the two count as one
// application in the order.
TEST_F(SettingsFile, NamesKeepTheSpellingFirstWrittenAndListInOrder) {
  ASSERT_TRUE(INIData_INIPutString(ini_, "$SYS", "language", "de", 32));
  ASSERT_TRUE(INIData_INIPutString(ini_, "$SYS", "Language", "fr", 32));
  ASSERT_TRUE(INIData_INIPutString(ini_, "font", "MainDlg", "8.Helv", 256));
  ASSERT_TRUE(INIData_INIPutString(ini_, "Font", "BigFont", "14.Helvetica", 256));
  ASSERT_TRUE(INIData_INIPutString(ini_, "StartingPage", "MainNotebook", "x", 2));
  // Order ignores letter case too: "font" sorts with "Font", before "StartingPage".
  EXPECT_EQ(Listing(ini_), (std::vector<Entry>{{"$SYS", "language", "fr\0"s},
                                               {"Font", "BigFont", "14.Helvetica\0"s},
                                               {"font", "MainDlg", "8.Helv\0"s},
                                               {"StartingPage", "MainNotebook", "x\0"s}}));
}

TEST_F(SettingsFile, RawBytesComeBackAsStored) {
  // Without the s suffix the string would be built from a C string and end at the NUL after its
  // first byte. With it, all four bytes are there.
  const std::string bytes = "\x01\0\xff\x7f"s;
  ASSERT_TRUE(INIData_INIPut(ini_, "Raw", "Bytes", bytes.data(), bytes.size()));
  // A null pointer is accepted when the size is 0. The entry then exists with an empty value,
  // which is not the same as a missing one: its size query succeeds and gives 0.
  ASSERT_TRUE(INIData_INIPut(ini_, "Raw", "Empty", nullptr, 0));

  // Starts at a value that is not the answer, so a call that reports success without setting the
  // size is noticed.
  std::size_t size = 99;
  ASSERT_TRUE(INIData_INIGetSize(ini_, "raw", "bytes", &size));
  EXPECT_EQ(size, bytes.size());
  ASSERT_TRUE(INIData_INIGetSize(ini_, "Raw", "Empty", &size));
  EXPECT_EQ(size, 0u);

  std::string exact(bytes.size(), '~');
  ASSERT_TRUE(INIData_INIGet(ini_, "Raw", "Bytes", exact.data(), exact.size()));
  EXPECT_EQ(exact, bytes);
  // A larger buffer keeps what lies after the value; a smaller one takes the start.
  std::string larger(6, '~');
  ASSERT_TRUE(INIData_INIGet(ini_, "Raw", "Bytes", larger.data(), larger.size()));
  // Four bytes are copied into six and the last two keep their filler. No terminator is added,
  // unlike with INIData_INIGetString.
  EXPECT_EQ(larger, bytes + "~~");
  char one = '~';
  ASSERT_TRUE(INIData_INIGet(ini_, "Raw", "Bytes", &one, 1));
  EXPECT_EQ(one, '\x01');

  // Asking for a missing entry fails for both the value and the size, so a caller can tell it from
  // an empty one.
  EXPECT_FALSE(INIData_INIGet(ini_, "Raw", "Missing", &one, 1));
  EXPECT_FALSE(INIData_INIGetSize(ini_, "Raw", "Missing", &size));
}

// Names match without regard to letter case here too. The second delete returns false because the
// first has already removed the entry, and the neighbour under the same application stays.
TEST_F(SettingsFile, DeleteRemovesOnlyItsEntry) {
  ASSERT_TRUE(INIData_INIPutString(ini_, "Font", "MainDlg", "8.Helv", 256));
  ASSERT_TRUE(INIData_INIPutString(ini_, "Font", "EditDlg", "8.Helv", 256));
  EXPECT_TRUE(INIData_INIDelete(ini_, "FONT", "maindlg"));
  EXPECT_FALSE(INIData_INIDelete(ini_, "Font", "MainDlg"));
  EXPECT_EQ(Listing(ini_), (std::vector<Entry>{{"Font", "EditDlg", "8.Helv\0"s}}));
}

TEST_F(SettingsFile, ValuesLastBeyondTheHandle) {
  ASSERT_TRUE(INIData_INIPutString(ini_, "$SYS", "timeformat", "HH:MM", 64));
  INIData_CloseINIFile(ini_);
  // Closing takes the handle by reference and sets it to null, so a handle that was closed fails
  // the validity check afterwards.
  EXPECT_EQ(ini_, nullptr);

  // Opening, unlike creating, needs a file that is already there, so success here shows that the
  // close left a usable one behind.
  HINI reopened = INIData_OpenINIFile(name_.c_str());
  ASSERT_TRUE(INIData_INIValid(reopened));
  char text[64];
  EXPECT_TRUE(INIData_INIGetString(reopened, "$SYS", "timeformat", text, sizeof text));
  EXPECT_STREQ(text, "HH:MM");
  INIData_CloseINIFile(reopened);

  // Creating over an existing settings file opens it as it is.
  ini_ = INIData_CreateINIFile(name_.c_str());
  // The handle goes back into the fixture's member, so TearDown closes it.
  ASSERT_TRUE(INIData_INIValid(ini_));
  EXPECT_EQ(Listing(ini_), (std::vector<Entry>{{"$SYS", "timeformat", "HH:MM\0"s}}));
}

TEST(SettingsCreate, MakesOnlyTheFileAndNeedsItsFolder) {
  ScratchDir dir;
  HINI ini = INIData_CreateINIFile(dir.File("Velmora.INI").c_str());
  ASSERT_TRUE(INIData_INIValid(ini));
  EXPECT_TRUE(Listing(ini).empty());
  // Closed before the folder is listed, because SQLite can keep journal files beside a database
  // while it is open.
  INIData_CloseINIFile(ini);
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Velmora.INI"});

  // Only the file itself is created, never the folder it should be in. Closing the invalid handle
  // afterwards is allowed.
  HINI nowhere = INIData_CreateINIFile(dir.File("missing/Velmora.INI").c_str());
  EXPECT_FALSE(INIData_INIValid(nowhere));
  INIData_CloseINIFile(nowhere);
}

// Builds a database with SQLite directly, past the settings library, so that it can have contents
// the library would not write itself.
void MakeDatabase(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Neither opening nor creating may use such a file or change a byte of it.
TEST(UnusableFile, GivesAnInvalidHandleAndStaysAsItWas) {
  struct Case {
    const char* name;
    void (*make)(const std::string& file);
  };
  // SQLite takes a file of zero length for an empty database, so the library itself has to turn
  // the empty file down. The two database rows split what marks a settings file: one has a table
  // of the same shape but no application_id, the other has the id but lacks the table. Neither
  // alone is enough.
  const Case cases[] = {
      {"missing file", [](const std::string&) {}},
      {"text file", [](const std::string& file) { WriteBytes(file, "[Font]\nMainDlg=8.Helv\n"); }},
      {"empty file", [](const std::string& file) { WriteBytes(file, ""); }},
      {"other program's database with a table of the same shape",
       [](const std::string& file) {
         MakeDatabase(file, "CREATE TABLE entries (application TEXT, key TEXT, value BLOB);"
                            "INSERT INTO entries VALUES ('Font', 'MainDlg', 'x');");
       }},
      {"database marked as settings without the table",
       [](const std::string& file) {
         MakeDatabase(file, "PRAGMA application_id = 1447841097; CREATE TABLE other (a);");
       }},
      {"folder", [](const std::string& file) { std::filesystem::create_directory(file); }},
  };
  auto check = [](const Case& row, std::source_location where = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << row.name << " (line " << where.line() << ")");
    ScratchDir dir;
    std::string file = dir.File("Velmora.INI");
    row.make(file);
    // The state is recorded before the library touches the file, so that each later check compares
    // with what the row made.
    bool existed = std::filesystem::exists(file);
    bool folder = std::filesystem::is_directory(file);
    // A folder has no bytes to read, so only its presence and the absence of new neighbours are
    // checked.
    std::string before = folder ? "" : ReadBytes(file);

    HINI opened = INIData_OpenINIFile(file.c_str());
    EXPECT_FALSE(INIData_INIValid(opened));
    INIData_CloseINIFile(opened);
    EXPECT_EQ(std::filesystem::exists(file), existed);
    // Opening must not have created the missing file. Creating it would be correct, as the test
    // for creating shows, so this row ends here.
    if (!existed) return;

    HINI created = INIData_CreateINIFile(file.c_str());
    EXPECT_FALSE(INIData_INIValid(created));
    // A put through the refused handle has to fail as well, or it could still change the file.
    EXPECT_FALSE(INIData_INIPutString(created, "Font", "MainDlg", "8.Helv", 256));
    INIData_CloseINIFile(created);
    if (!folder) {
      EXPECT_EQ(ReadBytes(file), before);
    }
    // Also looks at the folder around the file, since a refused open could leave a journal or
    // temporary file there while the file itself stays the same.
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Velmora.INI"});
  };
  for (const auto& row : cases) check(row);
}

// A null handle is what a caller holds after closing. Reads fail and leave the caller's buffers
// alone, changes are refused, and closing it once more does no harm, so callers need no null check
// of their own.
TEST(InvalidHandle, GetsFailAndPutsDoNothing) {
  HINI ini = nullptr;
  EXPECT_FALSE(INIData_INIValid(ini));
  char text[8] = "keep";
  EXPECT_FALSE(INIData_INIGetString(ini, "Font", "MainDlg", text, sizeof text));
  EXPECT_STREQ(text, "keep");
  unsigned char byte = 7;
  EXPECT_FALSE(INIData_INIGet(ini, "StartingPage", "MainNotebook", &byte, 1));
  EXPECT_EQ(byte, 7);
  std::size_t size = 0;
  EXPECT_FALSE(INIData_INIGetSize(ini, "Font", "MainDlg", &size));
  EXPECT_FALSE(INIData_INIPutString(ini, "Font", "MainDlg", "8.Helv", 256));
  EXPECT_FALSE(INIData_INIPut(ini, "StartingPage", "MainNotebook", &byte, 1));
  EXPECT_FALSE(INIData_INIDelete(ini, "Font", "MainDlg"));
  // The callback fails the test if it is ever called: the walk has to return false before it
  // reaches an entry.
  EXPECT_FALSE(INIData_ForEach(ini, [](const IniEntry&, void*) { FAIL(); }, nullptr));
  INIData_CloseINIFile(ini);
  EXPECT_EQ(ini, nullptr);
}

}  // namespace
