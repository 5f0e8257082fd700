// Fuzz target: any bytes as the settings file, then open, list, and get every listed
// entry back by name in buffers of chosen sizes; sometimes a put and a delete as well.
// Whatever the file holds, values come back as listed and buffers are never overrun.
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

void CheckEntry(HINI ini, const Listed& entry, std::size_t getSize, std::size_t capacity) {
  std::size_t size = 0;
  VELMORA_FUZZ_CHECK(INIData_INIGetSize(ini, entry.app.c_str(), entry.key.c_str(), &size));
  VELMORA_FUZZ_CHECK(size == entry.value.size());

  fuzz::GuardedBuffer bytes(getSize, '#');
  VELMORA_FUZZ_CHECK(
      INIData_INIGet(ini, entry.app.c_str(), entry.key.c_str(), bytes.data(), bytes.size()));
  VELMORA_FUZZ_CHECK(bytes.GuardsIntact());
  const std::size_t copied = getSize < entry.value.size() ? getSize : entry.value.size();
  VELMORA_FUZZ_CHECK(std::string_view(bytes.data(), copied) ==
                     std::string_view(reinterpret_cast<const char*>(entry.value.data()), copied));

  fuzz::GuardedBuffer text(capacity, '#');
  const bool got =
      INIData_INIGetString(ini, entry.app.c_str(), entry.key.c_str(), text.data(), text.size());
  VELMORA_FUZZ_CHECK(got == (capacity > 0));
  VELMORA_FUZZ_CHECK(text.GuardsIntact());
  if (!got) return;
  const std::string_view stored(reinterpret_cast<const char*>(entry.value.data()),
                                entry.value.size());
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
  HINI ini = INIData_OpenINIFile(path.c_str());
  if (!INIData_INIValid(ini)) return 0;

  std::vector<Listed> all;
  if (INIData_ForEach(ini, Collect, &all)) {
    for (std::size_t i = 0; i < all.size() && i < MaxChecked; ++i)
      CheckEntry(ini, all[i], getSize, capacity);
  }

  if (write && INIData_INIPutString(ini, app.c_str(), key.c_str(), value.c_str(), MaxName + 1)) {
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
