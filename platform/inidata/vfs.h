// The SQLite file system the settings library opens its files through: every read, write,
// sync, size, truncation, removal and name look-up of the settings file and its journal goes
// through the host file layer (platform/dos/hostfs.h), so tests can make any of them fail.
#pragma once

namespace inidata {

// Registers the file system once (it never becomes SQLite's default) and gives its name,
// for sqlite3_open_v2.
const char* HostFsVfsName();

}  // namespace inidata
