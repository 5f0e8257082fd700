// The settings file as an SQLite database with one table of (application, key, value bytes).
#include "platform/inidata/inidata.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/hostfs.h"
#include "platform/inidata/vfs.h"

namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace

struct IniFile {
  Database db;
};

namespace {

// "VLMI" in the database header tells our settings files from other SQLite databases.
constexpr int kSettingsId = 0x564C4D49;

const std::string kCreateSettings =
    "PRAGMA application_id = " + std::to_string(kSettingsId) + ";"
    "CREATE TABLE entries ("
    " application TEXT NOT NULL COLLATE NOCASE,"
    " key TEXT NOT NULL COLLATE NOCASE,"
    " value BLOB NOT NULL,"
    " PRIMARY KEY (application, key)) WITHOUT ROWID;";

// Long enough for another Velmora to finish a put, even on a slow disk.
constexpr int kBusyTimeoutMs = 10000;

// SQLite gives ":memory:" and "file:" names special meanings; a settings file is always a file.
std::string PlainFileName(const char* fileName) {
  std::string name = fileName;
  if (name == ":memory:" || name.rfind("file:", 0) == 0) name.insert(0, "./");
  return name;
}

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

bool Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Database OpenDatabase(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, inidata::HostFsVfsName());
  Database db(raw);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // A settings file is data, not code: its schema may not call functions or rewrite itself.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return db;
}

// Only reads: a file that turns out not to be ours is left exactly as it was.
bool IsSettingsFile(sqlite3* db) {
  Statement id = Prepare(db, "PRAGMA application_id");
  if (!id || sqlite3_step(id.get()) != SQLITE_ROW || sqlite3_column_int(id.get(), 0) != kSettingsId)
    return false;
  return Prepare(db, "SELECT application, key, value FROM entries LIMIT 0") != nullptr;
}

bool BindNames(sqlite3_stmt* statement, const char* app, const char* key) {
  return sqlite3_bind_text(statement, 1, app, -1, SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_bind_text(statement, 2, key, -1, SQLITE_STATIC) == SQLITE_OK;
}

// Runs one change as its own transaction. IMMEDIATE takes the write lock at the start, so
// two programs writing at once wait for each other instead of failing on a lock upgrade.
template <typename Bind>
bool Change(HINI ini, const char* sql, Bind bind, int* changed = nullptr) {
  sqlite3* db = ini->db.get();
  if (!Execute(db, "BEGIN IMMEDIATE")) return false;
  Statement statement = Prepare(db, sql);
  bool done = statement && bind(statement.get()) && sqlite3_step(statement.get()) == SQLITE_DONE;
  statement.reset();
  if (done && changed) *changed = sqlite3_changes(db);
  if (done && Execute(db, "COMMIT")) return true;
  Execute(db, "ROLLBACK");
  return false;
}

bool Store(HINI ini, const char* app, const char* key, const void* bytes, std::size_t size) {
  if (!ini || !app || !key || (!bytes && size > 0)) return false;
  // A zero-length blob must not be bound as NULL.
  static const unsigned char kNothing = 0;
  const void* data = size > 0 ? bytes : &kNothing;
  return Change(
      ini,
      "INSERT INTO entries (application, key, value) VALUES (?1, ?2, ?3)"
      " ON CONFLICT (application, key) DO UPDATE SET value = excluded.value",
      [&](sqlite3_stmt* statement) {
        return BindNames(statement, app, key) &&
               sqlite3_bind_blob64(statement, 3, data, size, SQLITE_STATIC) == SQLITE_OK;
      });
}

// Calls use(bytes, size) with the stored value when the entry exists.
template <typename Use>
bool Fetch(HINI ini, const char* app, const char* key, Use use) {
  if (!ini || !app || !key) return false;
  Statement statement =
      Prepare(ini->db.get(), "SELECT value FROM entries WHERE application = ?1 AND key = ?2");
  if (!statement || !BindNames(statement.get(), app, key) ||
      sqlite3_step(statement.get()) != SQLITE_ROW)
    return false;
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement.get(), 0));
  std::size_t size = bytes ? static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0)) : 0;
  use(bytes, size);
  return true;
}

// A build cut short by a crash leaves its private file (and journal) behind: those of
// programs that are gone are removed before the next build.
void RemoveAbandonedBuilds(platform::HostFs& host, const std::string& name) {
  const auto slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "./" : name.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".new-";
  std::vector<std::string> entries;
  if (host.List(directory, &entries) != 0) return;
  for (const std::string& entry : entries) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(entry.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    host.Unlink(directory + entry);
  }
}

// A fresh settings file is built under a private name and then linked into place, so the
// file name never shows a half-made file and an existing file is never replaced.
bool PlaceNewSettingsFile(const std::string& name) {
  static std::atomic<unsigned> serial{0};
  std::string building = name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  platform::HostFs& host = platform::CurrentHostFs();
  host.Unlink(building);
  bool built = false;
  if (Database db = OpenDatabase(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
    built = Execute(db.get(), "PRAGMA synchronous = FULL") &&
            Execute(db.get(), kCreateSettings.c_str());
  }
  bool placed = false;
  if (built) {
    const int linked = host.Link(building, name);
    if (linked == 0 || linked == EEXIST)
      placed = true;  // when another program placed its file first, that one is used
    else if (const int renamed = host.RenameNoReplace(building, name);
             renamed == 0 || renamed == EEXIST)
      placed = true;  // file systems without hard links
  }
  host.Unlink(building);
  return placed;
}

}  // namespace

void INIData_BEGIN() { sqlite3_initialize(); }

HINI INIData_OpenINIFile(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  Database db = OpenDatabase(PlainFileName(fileName), SQLITE_OPEN_READWRITE);
  if (!db || !IsSettingsFile(db.get()) || !Execute(db.get(), "PRAGMA synchronous = FULL"))
    return nullptr;
  return std::make_unique<IniFile>(IniFile{std::move(db)}).release();
}

bool INIData_INIValid(HINI ini) { return ini != nullptr; }

HINI INIData_CreateINIFile(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  std::string name = PlainFileName(fileName);
  // Also after a crash between placing a new file and removing its private name.
  RemoveAbandonedBuilds(platform::CurrentHostFs(), name);
  platform::HostKind existing = platform::HostKind::Missing;
  if (platform::CurrentHostFs().Stat(name, &existing) != 0) return nullptr;
  if (existing == platform::HostKind::Missing && !PlaceNewSettingsFile(name)) return nullptr;
  return INIData_OpenINIFile(fileName);
}

void INIData_CloseINIFile(HINI& ini) {
  std::unique_ptr<IniFile> closing(ini);
  ini = nullptr;
}

bool INIData_INIGetString(HINI ini, const char* app, const char* key, char* text,
                          std::size_t capacity) {
  if (!text || capacity == 0) return false;
  return Fetch(ini, app, key, [&](const unsigned char* bytes, std::size_t size) {
    const void* end = size > 0 ? std::memchr(bytes, '\0', size) : nullptr;
    std::size_t length = end ? static_cast<const unsigned char*>(end) - bytes : size;
    if (length >= capacity) length = capacity - 1;
    if (length > 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
  });
}

bool INIData_INIPutString(HINI ini, const char* app, const char* key, const char* text,
                          std::size_t capacity) {
  if (!text) return false;
  // The stored text keeps its terminator, even when the capacity cut it off.
  std::string stored(text, strnlen(text, capacity));
  return Store(ini, app, key, stored.c_str(), stored.size() + 1);
}

bool INIData_INIGet(HINI ini, const char* app, const char* key, void* bytes, std::size_t size) {
  if (!bytes && size > 0) return false;
  return Fetch(ini, app, key, [&](const unsigned char* stored, std::size_t storedSize) {
    std::size_t length = storedSize < size ? storedSize : size;
    if (length > 0) std::memcpy(bytes, stored, length);
  });
}

bool INIData_INIGetSize(HINI ini, const char* app, const char* key, std::size_t* size) {
  if (!size) return false;
  return Fetch(ini, app, key,
               [&](const unsigned char*, std::size_t storedSize) { *size = storedSize; });
}

bool INIData_INIPut(HINI ini, const char* app, const char* key, const void* bytes,
                    std::size_t size) {
  return Store(ini, app, key, bytes, size);
}

bool INIData_INIDelete(HINI ini, const char* app, const char* key) {
  if (!ini || !app || !key) return false;
  int removed = 0;
  bool done = Change(
      ini, "DELETE FROM entries WHERE application = ?1 AND key = ?2",
      [&](sqlite3_stmt* statement) { return BindNames(statement, app, key); }, &removed);
  return done && removed > 0;
}

bool INIData_ForEach(HINI ini, void (*visit)(const IniEntry& entry, void* context), void* context) {
  if (!ini || !visit) return false;
  struct Row {
    std::string app, key;
    std::vector<unsigned char> value;
  };
  std::vector<Row> rows;
  {
    // Read everything first, so the visitor may write to the file without a lock held here.
    Statement statement = Prepare(
        ini->db.get(), "SELECT application, key, value FROM entries ORDER BY application, key");
    if (!statement) return false;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      auto text = [&](int column) {
        const auto* chars = sqlite3_column_text(statement.get(), column);
        return chars ? std::string(reinterpret_cast<const char*>(chars),
                                   sqlite3_column_bytes(statement.get(), column))
                     : std::string();
      };
      // A file not written by this library may hold names that are no text (NULL, a
      // number) or text with a NUL inside; no get reaches such a row by the names a listing
      // would show, so it is not listed. The types are asked first: reading as text converts.
      const bool textNames = sqlite3_column_type(statement.get(), 0) == SQLITE_TEXT &&
                             sqlite3_column_type(statement.get(), 1) == SQLITE_TEXT;
      Row row{text(0), text(1), {}};
      if (!textNames || row.app.find('\0') != std::string::npos ||
          row.key.find('\0') != std::string::npos)
        continue;
      const auto* bytes =
          static_cast<const unsigned char*>(sqlite3_column_blob(statement.get(), 2));
      if (bytes) row.value.assign(bytes, bytes + sqlite3_column_bytes(statement.get(), 2));
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return false;
  }
  for (const Row& row : rows)
    visit(IniEntry{row.app.c_str(), row.key.c_str(), row.value.data(), row.value.size()}, context);
  return true;
}
