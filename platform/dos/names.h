// Classic names ("C:\DIR\FILE.EXT") to host paths and back; private to the base services.
//
//   VELMORA_DRIVE_C=/mnt/os2   C:\Config.Sys  ->  /mnt/os2/CONFIG.SYS (when that exists)
//                              C:\NEW.TXT     ->  /mnt/os2/NEW.TXT    (does not exist yet)
//   (drive Z unset)            Z:\usr\bin     ->  /usr/bin
//                              LANG\X.LNG     ->  LANG/X.LNG, relative to the current directory
#pragma once

#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/hostfs.h"

namespace platform::names {

// Drive Z stands for the host root unless VELMORA_DRIVE_Z says otherwise.
inline constexpr char HostRootDrive = 'Z';

struct HostName {
  std::string path;     // the host path: existing components as found, new ones as spelled
  std::string spelled;  // the same with the last component as the caller spelled it
  HostKind kind = HostKind::Missing;
  char drive = 0;  // the drive letter the name gave (upper case), 0 when it gave none
};

// The host directory drive `letter` stands for, or none when the drive is not mapped.
std::optional<std::string> DriveRoot(char letter);

// Resolves a classic name: each existing component is found regardless of letter case
// (an exact match first); the last component may be missing and keeps its spelling.
// ERROR_INVALID_DRIVE for an unmapped drive, ERROR_PATH_NOT_FOUND when a directory on the
// way does not exist, ERROR_FILE_NOT_FOUND for an empty name.
APIRET ResolveName(const char* classic, HostName* result);

// The entry of host directory `directory` named `name`, matched exactly first, then
// regardless of letter case; none when it has no such entry or cannot be read.
std::optional<std::string> FindInDirectory(const std::string& directory, const std::string& name);

// The classic form of a host path: the mapped drive with the longest root that holds it,
// the host root as drive Z when no configured drive does. ERROR_PATH_NOT_FOUND when no
// drive holds it.
APIRET ClassicName(const std::string& hostPath, std::string* classic);

// The return code for a failed host operation; `otherwise` for errors with no closer code.
APIRET CodeFromErrno(int error, APIRET otherwise);

}  // namespace platform::names
