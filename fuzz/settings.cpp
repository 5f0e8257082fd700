// Fuzz target: any bytes as the settings file, then open, list, and get every listed
// entry back by name in buffers of chosen sizes; sometimes a put and a delete as well.
// Whatever the file holds, buffers are never overrun; when SQLite finds it sound, every
// listed value comes back as listed and a put is read back.
//
// Input: get size, string capacity, a flag for writing, application, key and value of
// the put (NUL-separated), then the file (the rest).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "fuzz/target.h"
#include "platform/inidata/inidata.h"

#include <sqlite3.h>

namespace {

constexpr std::size_t MaxBuffer = 64;
constexpr std::size_t MaxName = 32;
constexpr std::size_t MaxChecked = 64;

struct Listed {
  std::string app, key;
  std::vector<unsigned char> value;
};

void Collect(const IniEntry& entry, void* context) {
  auto& all = *static_cast<std::vector<Listed>*>(context);
  all.push_back({entry.app, entry.key, {entry.value, entry.value + entry.size}});
}

// Whether SQLite finds the file sound; only then must every listed entry be found again.
bool Intact(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* check = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
       sqlite3_step(check) == SQLITE_ROW &&
       std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok" &&
       sqlite3_step(check) == SQLITE_DONE;
  sqlite3_finalize(check);
  sqlite3_close(db);
  return ok;
}

std::string_view Bytes(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Gets by the listed names. In a damaged file a row may be out of reach of a look-up (or
// stand twice), so there only the buffers are checked.
void CheckEntry(HINI ini, const Listed& entry, std::size_t getSize, std::size_t capacity,
                bool intact) {
  const char* app = entry.app.c_str();
  const char* key = entry.key.c_str();
  std::size_t size = 0;
  const bool found = INIData_INIGetSize(ini, app, key, &size);
  if (intact) VELMORA_FUZZ_CHECK(found && size == entry.value.size());
  if (!found) return;

  std::vector<unsigned char> whole(size);
  VELMORA_FUZZ_CHECK(INIData_INIGet(ini, app, key, whole.data(), whole.size()));
  if (intact) VELMORA_FUZZ_CHECK(whole == entry.value);

  fuzz::GuardedBuffer bytes(getSize, '#');
  VELMORA_FUZZ_CHECK(INIData_INIGet(ini, app, key, bytes.data(), bytes.size()));
  VELMORA_FUZZ_CHECK(bytes.GuardsIntact());
  const std::size_t copied = getSize < size ? getSize : size;
  VELMORA_FUZZ_CHECK(std::string_view(bytes.data(), copied) == Bytes(whole.data(), copied));

  fuzz::GuardedBuffer text(capacity, '#');
  const bool got = INIData_INIGetString(ini, app, key, text.data(), text.size());
  VELMORA_FUZZ_CHECK(got == (capacity > 0));
  VELMORA_FUZZ_CHECK(text.GuardsIntact());
  if (!got) return;
  const std::string_view stored = Bytes(whole.data(), whole.size());
  const std::string_view expected = stored.substr(0, stored.find('\0')).substr(0, capacity - 1);
  VELMORA_FUZZ_CHECK(std::string_view(text.data(), strnlen(text.data(), capacity)) == expected);
  VELMORA_FUZZ_CHECK(text.data()[expected.size()] == '\0');
}

void RemoveCompanions(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

}  // namespace

VELMORA_FUZZ_TARGET(FuzzSettings) {
  INIData_BEGIN();
  fuzz::Input in(data, size);
  const std::size_t getSize = in.InRange(0, MaxBuffer);
  const std::size_t capacity = in.InRange(0, MaxBuffer);
  const bool write = in.Flag();
  const std::string app = in.Text(MaxName);
  const std::string key = in.Text(MaxName);
  const std::string value = in.Text(MaxName);
  const std::vector<char> file = in.Rest();

  const std::string path = fuzz::WriteScratchFile("Velmora.INI", file);
  RemoveCompanions(path);
  const bool intact = Intact(path);
  RemoveCompanions(path);
  HINI ini = INIData_OpenINIFile(path.c_str());
  if (!INIData_INIValid(ini)) return 0;

  std::vector<Listed> all;
  if (INIData_ForEach(ini, Collect, &all)) {
    for (std::size_t i = 0; i < all.size() && i < MaxChecked; ++i)
      CheckEntry(ini, all[i], getSize, capacity, intact);
  }

  if (write && intact && INIData_INIPutString(ini, app.c_str(), key.c_str(), value.c_str(), MaxName + 1)) {
    char back[MaxName + 2] = {};
    VELMORA_FUZZ_CHECK(INIData_INIGetString(ini, app.c_str(), key.c_str(), back, sizeof back));
    VELMORA_FUZZ_CHECK(value == back);
    VELMORA_FUZZ_CHECK(INIData_INIDelete(ini, app.c_str(), key.c_str()));
    std::size_t gone = 0;
    VELMORA_FUZZ_CHECK(!INIData_INIGetSize(ini, app.c_str(), key.c_str(), &gone));
  }
  INIData_CloseINIFile(ini);
  VELMORA_FUZZ_CHECK(ini == nullptr);
  return 0;
}
