// The base services (DOSCALLS) as Velmora's modules call them: date and time, environment,
// system information, files, mutex semaphores, exit list, priorities, modules, processes.
//
// Every call reports failure as a return code (os2def.h); none throws.
#pragma once

#include "platform/dos/os2def.h"

// ---- Date and time --------------------------------------------------------------------
// Local wall time of the installed time source (timesource.h) and the clock's zone field.
APIRET DosGetDateTime(DATETIME* dt);
// Sets date, time and zone field. Impossible values are refused with ERROR_TS_DATETIME
// and nothing changes. A record whose date and time are those of the latest reading
// only updates the zone field and never steps the clock.
APIRET DosSetDateTime(const DATETIME* dt);

// ---- Environment and system information -------------------------------------------------
// Points *value at the setting of `name` in the process environment.
APIRET DosScanEnv(const char* name, const char** value);

inline constexpr ULONG QSV_BOOT_DRIVE = 5;        // 1 = A:, 3 = C:
inline constexpr ULONG QSV_VERSION_MAJOR = 11;
inline constexpr ULONG QSV_VERSION_MINOR = 12;    // 45 unless VELMORA_VERSION_MINOR says otherwise
APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG cbBuffer);

inline constexpr ULONG FERR_DISABLEHARDERR = 0x0000;
inline constexpr ULONG FERR_ENABLEHARDERR = 0x0001;
APIRET DosError(ULONG flags);

APIRET DosBeep(ULONG frequency, ULONG duration);

// ---- Ending the process ------------------------------------------------------------------
inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;
[[noreturn]] void DosExit(ULONG action, ULONG result);

inline constexpr ULONG EXLST_ADD = 1;
inline constexpr ULONG EXLST_REMOVE = 2;
inline constexpr ULONG EXLST_EXIT = 3;
using PFNEXITLIST = void (*)();
// Exit-list routines run once when the process ends, by DosExit or by returning from main.
// Each ends with DosExitList(EXLST_EXIT, nullptr).
APIRET DosExitList(ULONG orderCode, PFNEXITLIST routine);

// ---- Must-complete sections and priority ------------------------------------------------
// Signals that would end the process are held back inside a must-complete section.
APIRET DosEnterMustComplete(ULONG* nesting);
APIRET DosExitMustComplete(ULONG* nesting);

inline constexpr ULONG PRTYS_PROCESS = 0;
inline constexpr ULONG PRTYS_PROCESSTREE = 1;
inline constexpr ULONG PRTYS_THREAD = 2;
inline constexpr ULONG PRTYC_NOCHANGE = 0;
inline constexpr ULONG PRTYC_IDLETIME = 1;
inline constexpr ULONG PRTYC_REGULAR = 2;
inline constexpr ULONG PRTYC_TIMECRITICAL = 3;
inline constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id);

// ---- Mutex and event semaphores ------------------------------------------------------------
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr ULONG DC_SEM_SHARED = 0x01;
// A mutex is owned by a thread; the owner's requests nest. Release by another thread
// gives ERROR_NOT_OWNER (288), closing an owned one ERROR_SEM_BUSY (301), an unknown
// handle ERROR_INVALID_HANDLE (6), an interrupted wait ERROR_INTERRUPT (95).
APIRET DosCreateMutexSem(const char* name, HMTX* handle, ULONG attributes, bool initiallyOwned);
APIRET DosRequestMutexSem(HMTX handle, ULONG timeoutMs);
APIRET DosReleaseMutexSem(HMTX handle);
APIRET DosCloseMutexSem(HMTX handle);

APIRET DosCreateEventSem(const char* name, HEV* handle, ULONG attributes, bool initiallyPosted);
APIRET DosPostEventSem(HEV handle);
APIRET DosResetEventSem(HEV handle, ULONG* postCount);
APIRET DosWaitEventSem(HEV handle, ULONG timeoutMs);
APIRET DosCloseEventSem(HEV handle);

// ---- Files --------------------------------------------------------------------------------
// Names are classic: "C:\DIR\FILE.EXT" with drive roots mapped to host directories by
// VELMORA_DRIVE_<LETTER>, names without a drive relative to the current directory, '\'
// (or '/') as separator, existing names matched without regard to letter case.
inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG FILE_READONLY = 0x0001;

inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
inline constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
inline constexpr ULONG OPEN_FLAGS_WRITE_THROUGH = 0x4000;

// Values of *action after a successful open.
inline constexpr ULONG FILE_EXISTED = 1;
inline constexpr ULONG FILE_CREATED = 2;
inline constexpr ULONG FILE_TRUNCATED = 3;

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG initialSize, ULONG attributes,
               ULONG openFlags, ULONG openMode, void* extendedAttributes);
// The large-file open; reached through the module DOSCALLS, ordinal 981.
APIRET DosOpenL(const char* name, HFILE* handle, ULONG* action, LONGLONG initialSize,
                ULONG attributes, ULONG openFlags, ULONG openMode, void* extendedAttributes);
// Served from a per-handle buffer, so byte-by-byte reads are cheap.
APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual);
// NO_ERROR only when all `count` bytes were written; otherwise *actual says how many were.
APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual);
// Flushes the handle's data to the disk (fsync).
APIRET DosResetBuffer(HFILE handle);
APIRET DosClose(HFILE handle);
// Renames within one drive; fails with ERROR_ACCESS_DENIED when the target exists (in any
// letter case) and with ERROR_NOT_SAME_DEVICE for names on two drives.
APIRET DosMove(const char* source, const char* target);
// Copies a file and syncs the copy; never replaces an existing target (ERROR_ACCESS_DENIED).
// Options other than 0 are refused; a failed copy leaves no partial target.
APIRET DosCopy(const char* source, const char* target, ULONG options);
// Removes a name; a symbolic link is removed itself, never followed.
APIRET DosDelete(const char* name);
// Adds *requestCount to the process's limit of open handles (20 at the start); gives the
// new limit in *currentMax.
APIRET DosSetRelMaxFH(LONG* requestCount, ULONG* currentMax);

inline constexpr ULONG FILE_BEGIN = 0;
inline constexpr ULONG FILE_CURRENT = 1;
inline constexpr ULONG FILE_END = 2;
// The large-file pointer and size calls; reached through DOSCALLS, ordinals 988 and 989.
APIRET DosSetFilePtrL(HFILE handle, LONGLONG offset, ULONG method, LONGLONG* position);
APIRET DosSetFileSizeL(HFILE handle, LONGLONG size);

// ---- Modules and processes ---------------------------------------------------------------
// The module handle of the executable itself (the process information block names it).
inline constexpr HMODULE ExecutableModule = 1;
// "DOSCALLS" is built in; any other name is a shared library from VELMORA_LIBPATH
// (then the system's library path) or a full name.
APIRET DosLoadModule(char* failedName, ULONG cbFailedName, const char* moduleName, HMODULE* handle);
// By ordinal when ordinal != 0, otherwise by name.
APIRET DosQueryProcAddr(HMODULE handle, ULONG ordinal, const char* name, PFN* address);
APIRET DosFreeModule(HMODULE handle);
// The full name of a module in classic form; for the executable the host path with the
// root as drive Z: unless a configured drive holds it.
APIRET DosQueryModuleName(HMODULE handle, ULONG cbName, char* name);

inline constexpr ULONG PT_FULLSCREEN = 0;
inline constexpr ULONG PT_WINDOWABLEVIO = 2;
inline constexpr ULONG PT_PM = 3;
inline constexpr ULONG PT_DETACHED = 4;

struct TIB {
  TID tib_ordinal = 0;  // thread ordinal, 1 for the main thread
};
struct PIB {
  PID pib_ulpid = 0;
  PID pib_ulppid = 0;
  HMODULE pib_hmte = 0;  // module handle of the executable
  ULONG pib_ultype = 0;  // PT_DETACHED when the process has no terminal
};
APIRET DosGetInfoBlocks(TIB** tib, PIB** pib);

// ---- Layer extensions ----------------------------------------------------------------------
// Calls with no classic name that replacing a file safely needs: keep the old file under a
// second name, swap the new one in at one stroke, and make the directory's entries durable.
inline constexpr APIRET ERROR_NOT_SUPPORTED = 50;
// Gives an existing file a second name (a hard link). ERROR_ACCESS_DENIED when the new name
// exists; ERROR_NOT_SUPPORTED where the drive cannot hold a second name for a file.
APIRET DosLinkFile(const char* existing, const char* newName);
// Renames source to target in one atomic step, replacing target when it exists: at every
// moment target names either the old file or the new one.
APIRET DosReplaceFile(const char* source, const char* target);
// Makes the names created, renamed or removed in a directory durable (fsync).
APIRET DosSyncDirectory(const char* directory);

// Calls and an open flag that a safe update of a file beside other processes needs.
// The layer's own code: the name stands for something other than a regular file.
inline constexpr APIRET ERROR_NOT_REGULAR_FILE = 0xFF01;
// Open mode flag: only a regular file is opened; a directory, FIFO, device or socket, and
// a symbolic link as the last component, are refused with ERROR_NOT_REGULAR_FILE. The open
// never waits, so a FIFO without a writer cannot hold it up.
inline constexpr ULONG OPEN_FLAGS_REGULAR_ONLY = 0x0400;
// Opens the lock file `name`, creating it when it is missing (never through a symbolic link,
// and only a regular file), and takes its lock: one holder at a time across all processes,
// dropped by the end of the holder, however it ends. Waits up to timeoutMs for another
// holder; ERROR_TIMEOUT when it still holds the lock then.
APIRET DosOpenLockFile(const char* name, ULONG timeoutMs, HFILE* handle);
// Removes the lock file and gives its lock up. The lock is gone even when the removal fails
// (the file then stays for the next holder).
APIRET DosReleaseLockFile(HFILE handle);
// Gives `target` the mode of `source`, and its owner and group as far as the process may
// set them: a process that may not give a file away keeps it, and that is no failure.
APIRET DosCopyPermissions(HFILE source, HFILE target);
