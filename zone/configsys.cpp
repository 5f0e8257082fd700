// The CONFIG.SYS update: the copy with TZ lines replaced, and the safe exchange of files.
#include "zone/configsys.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "support/files.h"

namespace {

constexpr char Blank = ' ';
constexpr unsigned char Delete = 127;
constexpr unsigned char FirstPrintable = 32;
constexpr ULONG DefaultBootDrive = 3;  // C:
constexpr ULONG DriveCount = 26;
constexpr char NewLineStart[] = "SET TZ=";
// How long an update waits for one that another process is running; a system that has
// not finished an update by then is stuck, and this one gives up without changing anything.
constexpr ULONG UpdateWaitMs = 5000;

// The names of one run, all in the boot drive's root.
struct ConfigNames {
  char root[4];
  char system[16];
  char temporary[16];  // the new text while it is written
  char keeping[16];    // the old file while CONFIG.BAK is still the earlier backup
  char backup[16];
  char lock[16];       // held for the whole update, so updates of one drive never overlap
};

ConfigNames NamesOnBootDrive() {
  ULONG drive = DefaultBootDrive;
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive) != NO_ERROR ||
      drive < 1 || drive > DriveCount)
    drive = DefaultBootDrive;
  const char letter = static_cast<char>('A' - 1 + drive);
  ConfigNames names{};
  std::snprintf(names.root, sizeof names.root, "%c:\\", letter);
  std::snprintf(names.system, sizeof names.system, "%c:\\CONFIG.SYS", letter);
  std::snprintf(names.temporary, sizeof names.temporary, "%c:\\CONFIG.###", letter);
  std::snprintf(names.keeping, sizeof names.keeping, "%c:\\CONFIG.B##", letter);
  std::snprintf(names.backup, sizeof names.backup, "%c:\\CONFIG.BAK", letter);
  std::snprintf(names.lock, sizeof names.lock, "%c:\\CONFIG.LCK", letter);
  return names;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the text continues at `at` with `word`, letters compared in upper case.
bool ContinuesWith(std::string_view line, std::size_t at, std::string_view word) {
  if (line.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(line[at + i]) != word[i]) return false;
  return true;
}

std::size_t SkipBlanks(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == Blank) ++at;
  return at;
}

std::string Reason(const char* what, const char* name, APIRET rc = NO_ERROR) {
  char text[128];
  if (rc != NO_ERROR)
    std::snprintf(text, sizeof text, "%s %s (error %u)", what, name, static_cast<unsigned>(rc));
  else
    std::snprintf(text, sizeof text, "%s %s", what, name);
  return text;
}

std::string OpenReason(const char* what, const char* name, APIRET rc) {
  if (rc == ERROR_NOT_REGULAR_FILE) return std::string(name) + " is not a regular file";
  return Reason(what, name, rc);
}

ConfigSysResult Failure(std::string reason) { return {ConfigSysResult::Failed, std::move(reason)}; }

APIRET WriteLine(HFILE file, const std::string& line) {
  if (const APIRET rc = WriteChars(file, line.data(), static_cast<ULONG>(line.size()))) return rc;
  return WriteLineEnd(file);
}

// Copies CONFIG.SYS into the temporary file with the TZ lines replaced; every read and
// write checked. Gives the failure's reason, empty when the copy is complete.
std::string CopyWithNewZone(HFILE source, HFILE target, const ConfigNames& names,
                            const std::string& newLine, const ConfigSysLineShower& showLine) {
  LineReader reader(source);
  std::string line;
  for (;;) {
    const auto next = reader.Read(line);
    if (next == LineReader::Next::Error) return Reason("cannot read", names.system, reader.Error());
    if (next == LineReader::Next::End) line.assign(1, EndOfFileMarker);
    if (showLine) showLine(line.c_str());
    if (!line.empty() && line.front() == EndOfFileMarker) return {};
    if (const APIRET rc = WriteLine(target, AssignsTimeZone(line) ? newLine : line))
      return Reason("cannot write", names.temporary, rc);
  }
}

// Closes both files and finishes the temporary one: flushed to the disk and closed, each
// step checked. Gives the failure's reason, empty on success.
std::string FinishCopy(HFILE source, HFILE target, const ConfigNames& names) {
  std::string reason;
  if (const APIRET rc = DosResetBuffer(target)) reason = Reason("cannot flush", names.temporary, rc);
  const APIRET closed = DosClose(target);
  if (reason.empty() && closed != NO_ERROR) reason = Reason("cannot close", names.temporary, closed);
  const APIRET sourceClosed = DosClose(source);
  if (reason.empty() && sourceClosed != NO_ERROR)
    reason = Reason("cannot close", names.system, sourceClosed);
  return reason;
}

// The old file under a second name: a link, or a synced copy where links are impossible.
APIRET KeepOldFile(const ConfigNames& names) {
  const APIRET rc = DosLinkFile(names.system, names.keeping);
  if (rc != ERROR_NOT_SUPPORTED) return rc;
  return DosCopy(names.system, names.keeping, 0);
}

}  // namespace

bool AssignsTimeZone(std::string_view line) {
  std::size_t at = SkipBlanks(line, 0);
  if (ContinuesWith(line, at, "SET ")) at = SkipBlanks(line, at + 4);
  // "TZ" must be there: a line such as "SET =1" assigns nothing and is kept.
  if (!ContinuesWith(line, at, "TZ")) return false;
  at = SkipBlanks(line, at + 2);
  return at < line.size() && line[at] == '=';
}

bool HasControlCharacter(std::span<const char> text) {
  for (const char c : text) {
    if (c == '\0') return false;
    const auto code = static_cast<unsigned char>(c);
    if (code < FirstPrintable || code == Delete) return true;
  }
  return false;
}

namespace {

// The update proper, run while the lock is held: anything at the temporary names now is a
// dead update's.
ConfigSysResult UpdateLocked(const ConfigNames& names, const std::string& newLine,
                             const ConfigSysLineShower& showLine) {
  DeleteFile(names.temporary);
  DeleteFile(names.keeping);
  auto cleanUp = [&] {
    DeleteFile(names.temporary);
    DeleteFile(names.keeping);
  };

  APIRET opened = NO_ERROR;
  const HFILE source = OpenOldFile(names.system, true, &opened);
  if (source == InvalidHandle) return Failure(OpenReason("cannot open", names.system, opened));
  const HFILE target = OpenNewFile(names.temporary);
  if (target == InvalidHandle) {
    CloseFile(source);
    cleanUp();
    return Failure(Reason("cannot create", names.temporary));
  }

  // Before any text goes in, so that not even the copy is readable by more than CONFIG.SYS.
  std::string reason;
  if (const APIRET rc = DosCopyPermissions(source, target))
    reason = Reason("cannot give the mode and owner of CONFIG.SYS to", names.temporary, rc);
  if (reason.empty()) reason = CopyWithNewZone(source, target, names, newLine, showLine);
  if (!reason.empty()) {
    CloseFile(target);
    CloseFile(source);
  } else {
    reason = FinishCopy(source, target, names);
  }
  if (!reason.empty()) {
    cleanUp();
    return Failure(std::move(reason));
  }

  if (const APIRET rc = KeepOldFile(names)) {
    cleanUp();
    return Failure(Reason("cannot keep the old file as", names.keeping, rc));
  }
  if (const APIRET rc = DosReplaceFile(names.temporary, names.system)) {
    cleanUp();
    return Failure(Reason("cannot replace", names.system, rc));
  }
  if (const APIRET rc = DosReplaceFile(names.keeping, names.backup)) {
    // Put the old file back, so that CONFIG.SYS and CONFIG.BAK stay a matching pair.
    if (DosReplaceFile(names.keeping, names.system) == NO_ERROR)
      return Failure(Reason("cannot replace", names.backup, rc));
    // CONFIG.SYS holds the new text: that is done, whatever else could not be.
    return {ConfigSysResult::Done,
            Reason("replaced, but CONFIG.BAK is the earlier backup; the old file is", names.keeping,
                   rc)};
  }
  if (const APIRET rc = DosSyncDirectory(names.root))
    return {ConfigSysResult::Done, Reason("replaced, but could not sync", names.root, rc)};
  return {ConfigSysResult::Done, {}};
}

}  // namespace

ConfigSysResult UpdateConfigSys(std::span<const char> tzText, const ConfigSysLineShower& showLine) {
  if (HasControlCharacter(tzText))
    return {ConfigSysResult::Refused, "the TZ text holds a control character"};
  const std::string newLine =
      NewLineStart + std::string(tzText.data(), strnlen(tzText.data(), tzText.size()));
  const ConfigNames names = NamesOnBootDrive();

  // A first look before the lock file is made: where CONFIG.SYS is missing or is no regular
  // file, no update can happen, and the drive is left exactly as it was.
  APIRET opened = NO_ERROR;
  const HFILE probe = OpenOldFile(names.system, true, &opened);
  if (probe == InvalidHandle) return Failure(OpenReason("cannot open", names.system, opened));
  if (const APIRET rc = DosClose(probe)) return Failure(Reason("cannot close", names.system, rc));

  HFILE lock = InvalidHandle;
  if (const APIRET rc = DosOpenLockFile(names.lock, UpdateWaitMs, &lock)) {
    if (rc != ERROR_TIMEOUT) return Failure(OpenReason("cannot lock", names.lock, rc));
    char text[128];
    std::snprintf(text, sizeof text, "another update of %s still runs after %u s", names.system,
                  static_cast<unsigned>(UpdateWaitMs / 1000));
    return Failure(text);
  }
  ConfigSysResult result = UpdateLocked(names, newLine, showLine);
  // The lock ends whatever the release reports; the update is what it was.
  DosReleaseLockFile(lock);
  return result;
}
