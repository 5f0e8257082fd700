// Classic names to host paths: drive mapping, separators, case-insensitive look-up.
#include "platform/dos/names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform::names {
namespace {

// Translates between classic names and host paths. ResolveName picks a starting directory from the
// drive or the leading separator, has Components normalise the rest, then walks it one component
// at a time through the current HostFs, falling back to FindIgnoringCase where the exact spelling
// is missing. ClassicName goes the other way by comparing a host path with the root of each mapped
// drive. Both take the mapping from DriveRoot, which reads the environment on each call, so
// nothing is cached here. Failures of the host file system pass through CodeFromErrno.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) {
  const char upper = UpperAscii(c);
  return upper >= 'A' && upper <= 'Z';
}

// Only the letters a to z are folded; other bytes, such as those of accented letters in UTF-8,
// must match exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// An empty base leaves the component relative to the current directory, and a base of "/" gets no
// second slash.
std::string Join(const std::string& base, const std::string& component) {
  if (base.empty()) return component;
  if (base.back() == '/') return base + component;
  return base + "/" + component;
}

// Components after the drive or root, with "." dropped and ".." applied. Above a drive's
// root ".." stays at the root, so no name reaches outside the directory a drive maps to.
std::vector<std::string> Components(std::string_view rest, bool rooted) {
  // ".." is applied to the text before the host is asked, so after a symbolic link it leads back
  // to the directory holding the link. Rooted "\..\A\.\B" gives A, B; relative "A\..\..\B" gives
  // "..", B, because a leading ".." has nothing to cancel and must be kept.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.emplace_back(part);
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  return parts;
}

// The entry of `directory` whose name equals `name` ignoring case; the smallest such name
// when several differ only in case, so the choice does not depend on the listing order.
APIRET FindIgnoringCase(HostFs& fs, const std::string& directory, const std::string& name,
                        std::optional<std::string>* found) {
  std::vector<std::string> entries;
  if (const int error = fs.List(directory.empty() ? "." : directory, &entries)) {
    // A directory that may be searched but not listed still takes new names as spelled.
    if (error == EACCES) return NO_ERROR;
    // ENOENT here means that the directory itself is gone. Passed on unchanged it would come out
    // as ERROR_FILE_NOT_FOUND, whatever the fallback code says.
    return CodeFromErrno(error == ENOENT ? ENOTDIR : error, ERROR_PATH_NOT_FOUND);
  }
  found->reset();
  for (const auto& entry : entries)
    if (SameIgnoringCase(entry, name) && (!*found || entry < **found)) *found = entry;
  return NO_ERROR;
}

// A lone "/" stays. ClassicName relies on the missing end slash when it looks for a separator
// right after the root.
std::string Trimmed(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::optional<std::string> DriveRoot(char letter) {
  if (!IsDriveLetter(letter)) return std::nullopt;
  const std::string variable = std::string("VELMORA_DRIVE_") + UpperAscii(letter);
  const char* root = std::getenv(variable.c_str());
  // A variable that is set but empty counts as unset, so drive Z then still falls back to "/".
  if (root != nullptr && *root != '\0') return Trimmed(root);
  if (UpperAscii(letter) == HostRootDrive) return std::string("/");
  return std::nullopt;
}

std::optional<std::string> FindInDirectory(const std::string& directory, const std::string& name) {
  HostFs& fs = CurrentHostFs();
  HostKind kind = HostKind::Missing;
  const std::string exact = Join(directory, name);
  // Trying the exact name first avoids listing the directory in the common case and lets an exact
  // match win over one that differs in case.
  if (fs.Stat(exact, &kind) == 0 && kind != HostKind::Missing) return exact;
  std::optional<std::string> match;
  if (FindIgnoringCase(fs, directory, name, &match) != NO_ERROR || !match) return std::nullopt;
  return Join(directory, *match);
}

APIRET ResolveName(const char* classic, HostName* result) {
  const std::string_view name = classic != nullptr ? classic : "";
  if (name.empty()) return ERROR_FILE_NOT_FOUND;

  std::string base;
  std::string_view rest = name;
  // Stays true for a drive without a separator, so "C:FILE" is taken from the drive's root, just
  // like "C:\FILE".
  bool rooted = true;
  char drive = 0;
  if (name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0])) {
    drive = UpperAscii(name[0]);
    auto root = DriveRoot(drive);
    if (!root) return ERROR_INVALID_DRIVE;
    base = *root;
    rest = name.substr(2);
  } else if (IsSeparator(name[0])) {
    // The host's current directory lies on no classic drive, so a rooted name without a
    // drive is taken from drive Z, the host root unless configured otherwise.
    base = *DriveRoot(HostRootDrive);
  } else {
    rooted = false;
  }

  const auto parts = Components(rest, rooted);
  HostFs& fs = CurrentHostFs();
  std::string path = base;
  HostKind kind = HostKind::Missing;
  // Reached by names such as "C:\", "." or "A\..", which stand for the starting directory itself.
  if (parts.empty()) {
    if (path.empty()) path.assign(1, '.');
    if (const int error = fs.Stat(path, &kind)) return CodeFromErrno(error, ERROR_PATH_NOT_FOUND);
    *result = {path, path, kind, drive};
    return NO_ERROR;
  }

  std::string spelled;
  // With drive C at /mnt/os2 holding LANG, "C:\lang\new.txt" first becomes /mnt/os2/LANG. The last
  // component then gives /mnt/os2/LANG/new.txt, with kind Missing if no entry matches; that is
  // still NO_ERROR, so callers must look at kind.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& part = parts[i];
    std::string candidate = Join(path, part);
    // Must be taken before the look-up below replaces the candidate with the name found on disk.
    if (last) spelled = candidate;
    if (const int error = fs.Stat(candidate, &kind))
      return CodeFromErrno(error, ERROR_PATH_NOT_FOUND);
    if (kind == HostKind::Missing && part != "..") {
      std::optional<std::string> match;
      if (const APIRET rc = FindIgnoringCase(fs, path, part, &match)) return rc;
      if (match) {
        candidate = Join(path, *match);
        if (const int error = fs.Stat(candidate, &kind))
          return CodeFromErrno(error, ERROR_PATH_NOT_FOUND);
      }
    }
    if (!last && kind != HostKind::Directory) return ERROR_PATH_NOT_FOUND;
    path = std::move(candidate);
  }
  *result = {path, spelled, kind, drive};
  return NO_ERROR;
}

// Expects an absolute, canonical path, because it is compared as text with canonical drive roots.
APIRET ClassicName(const std::string& hostPath, std::string* classic) {
  HostFs& fs = CurrentHostFs();
  char bestDrive = 0;
  std::size_t bestLength = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto root = DriveRoot(letter);
    if (!root) continue;
    std::string canonical;
    if (fs.Canonical(*root, &canonical) != 0) continue;  // a drive that is not there holds nothing
    canonical = Trimmed(canonical);
    // The character after the root must be a slash: /mnt/os2 holds /mnt/os2/X but not /mnt/os20/X.
    // The host root needs its own test, as its slash is already part of the prefix.
    const bool holds =
        canonical == "/" ||
        (hostPath.starts_with(canonical) &&
         (hostPath.size() == canonical.size() || hostPath[canonical.size()] == '/'));
    // Length 0 lets any deeper root win over the host root. With equal lengths the earlier drive
    // letter stays.
    const std::size_t length = canonical == "/" ? 0 : canonical.size();
    if (holds && (bestDrive == 0 || length > bestLength)) {
      bestDrive = letter;
      bestLength = length;
    }
  }
  if (bestDrive == 0) return ERROR_PATH_NOT_FOUND;

  std::string text = {bestDrive, ':', '\\'};
  // For /mnt/os2/LANG/X.LNG and a root of length 8 this leaves "/LANG/X.LNG", which ends up as
  // "C:\LANG\X.LNG" when the drive is C.
  std::string_view rest = std::string_view(hostPath).substr(bestLength);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  for (char c : rest) text += c == '/' ? '\\' : c;
  *classic = std::move(text);
  return NO_ERROR;
}

APIRET CodeFromErrno(int error, APIRET otherwise) {
  switch (error) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return otherwise;
  }
}

}  // namespace platform::names
