// The CONFIG.SYS update: every TZ assignment of the boot drive's CONFIG.SYS set to a new
// TZ text, the previous file kept as CONFIG.BAK.
//
//   before                      after, with the text "CET-1CEST"
//   REM settings                REM settings
//   set tz = EST5EDT            SET TZ=CET-1CEST
//   SET PATH=C:\OS2             SET PATH=C:\OS2
//   <Ctrl-Z>                    (dropped; every line ends with CR LF)
//
// The boot drive's CONFIG.SYS is the file the system starts from, so the update never
// leaves it incomplete: the new text goes to CONFIG.### and reaches the disk first; the old
// file is kept under CONFIG.B## by a second name (or a synced copy where the drive cannot
// hold one); one atomic rename puts CONFIG.### in place, a second one turns CONFIG.B## into
// CONFIG.BAK, and the directory is synced. Any failure before that leaves CONFIG.SYS and
// CONFIG.BAK as they were and removes the temporary files.
//
// Updates of one drive, from any number of processes, run one at a time: each holds the
// lock of CONFIG.LCK, a file beside CONFIG.SYS that lasts as long as the update, from before
// it clears what a dead update left until its files are exchanged; one that finds another
// running waits a few seconds for it, then fails. The new file gets the old one's mode, owner and group
// before it takes CONFIG.SYS's place. CONFIG.SYS must be a regular file: a directory, FIFO,
// device or symbolic link in its place is refused, and nothing is made on the drive.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

struct ConfigSysResult {
  enum Status {
    Done,     // CONFIG.SYS holds the new text; CONFIG.BAK the old file unless `reason` says
              // otherwise
    Refused,  // the TZ text holds a control character; nothing was touched
    Failed,   // nothing changed; `reason` says what went wrong
  };
  Status status = Failed;
  // One line: why the update failed, or, when done, what could not be confirmed.
  std::string reason;
};

// Called with each line read from CONFIG.SYS (without its line end), the end-of-file
// marker last.
using ConfigSysLineShower = std::function<void(const char* line)>;

// Rewrites the boot drive's CONFIG.SYS with every TZ assignment line replaced by
// "SET TZ=" and tzText (up to its first NUL). Lines of any length are copied whole; reading
// stops at a line that starts with Ctrl-Z.
ConfigSysResult UpdateConfigSys(std::span<const char> tzText, const ConfigSysLineShower& showLine);

// Whether a line assigns TZ: blanks, an optional "SET " and blanks, "TZ", blanks and "=",
// letters in any case ("set tz = CET-1" does; "SET TZX=1", "REM SET TZ=1" and a line
// that starts with a tab do not).
bool AssignsTimeZone(std::string_view line);

// A code below 32 or 127 anywhere up to the text's end; written after "SET TZ=" it could
// end the line and add lines of its own to CONFIG.SYS.
bool HasControlCharacter(std::span<const char> text);
