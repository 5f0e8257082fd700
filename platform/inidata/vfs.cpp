// An SQLite file system on the host file layer: the database and its rollback journal are
// read, written, synced and removed through platform::CurrentHostFs(); locks are the same
// byte ranges SQLite's own unix file system locks, taken as open-file-description locks.
#include "platform/inidata/vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dos/hostfs.h"

namespace inidata {
namespace {

// SQLite's lock bytes, at the same places as in every other SQLite program, so that a
// Velmora and any other SQLite user of the file exclude each other.
constexpr off_t PendingByte = 0x40000000;
constexpr off_t ReservedByte = PendingByte + 1;
constexpr off_t SharedFirst = PendingByte + 2;
constexpr off_t SharedSize = 510;

constexpr int CreatedMode = 0644;
constexpr int MaxPathname = PATH_MAX;
constexpr int SectorSize = 4096;

// One open database or journal. SQLite allocates and zeroes it; nothing here has a
// constructor.
struct HostFile {
  sqlite3_file base;
  int fd;
  int lock;             // SQLITE_LOCK_*
  bool syncDirectory;   // a newly created journal whose directory entry is not yet durable
  const char* name;     // SQLite keeps the name valid until the file is closed
};

platform::HostFs& Host() { return platform::CurrentHostFs(); }

HostFile& Of(sqlite3_file* file) { return *reinterpret_cast<HostFile*>(file); }

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A directory sync a file system does not offer (EINVAL) is no failure.
int SyncDirectoryOf(const std::string& path) {
  const int error = Host().SyncDirectory(DirectoryOf(path));
  return error == 0 || error == EINVAL ? SQLITE_OK : SQLITE_IOERR_DIR_FSYNC;
}

// Takes or gives up one byte range without waiting; a range another holder has gives
// SQLITE_BUSY. Locks of an open file description are not dropped when another descriptor
// of the same file closes, and two connections in one process exclude each other.
int RangeLock(const HostFile& file, short type, off_t start, off_t length, int failure) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  if (fcntl(file.fd, F_OFD_SETLK, &range) == 0) return SQLITE_OK;
  return errno == EAGAIN || errno == EACCES || errno == EINTR ? SQLITE_BUSY : failure;
}

int Close(sqlite3_file* file) {
  HostFile& host = Of(file);
  const int error = Host().Close(host.fd);
  host.fd = -1;
  return error == 0 ? SQLITE_OK : SQLITE_IOERR_CLOSE;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  HostFile& host = Of(file);
  off_t at = 0;
  if (Host().Seek(host.fd, static_cast<off_t>(offset), SEEK_SET, &at) != 0)
    return SQLITE_IOERR_READ;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t have = 0;
  const auto wanted = static_cast<std::size_t>(amount);
  while (have < wanted) {
    std::size_t got = 0;
    if (Host().Read(host.fd, bytes + have, wanted - have, &got) != 0) return SQLITE_IOERR_READ;
    if (got == 0) break;
    have += got;
  }
  if (have == wanted) return SQLITE_OK;
  // SQLite relies on the rest being zero after a read past the end.
  std::memset(bytes + have, 0, wanted - have);
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  HostFile& host = Of(file);
  off_t at = 0;
  if (Host().Seek(host.fd, static_cast<off_t>(offset), SEEK_SET, &at) != 0)
    return SQLITE_IOERR_WRITE;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t put = 0;
  const auto wanted = static_cast<std::size_t>(amount);
  while (put < wanted) {
    std::size_t done = 0;
    const int error = Host().Write(host.fd, bytes + put, wanted - put, &done);
    if (error == ENOSPC || error == EDQUOT) return SQLITE_FULL;
    if (error != 0) return SQLITE_IOERR_WRITE;
    // A write that takes nothing and names no error is a full disk.
    if (done == 0) return SQLITE_FULL;
    put += done;
  }
  return SQLITE_OK;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Host().Truncate(Of(file).fd, static_cast<off_t>(size)) == 0 ? SQLITE_OK
                                                                     : SQLITE_IOERR_TRUNCATE;
}

int Sync(sqlite3_file* file, int) {
  HostFile& host = Of(file);
  if (Host().Sync(host.fd) != 0) return SQLITE_IOERR_FSYNC;
  if (!host.syncDirectory) return SQLITE_OK;
  if (const int rc = SyncDirectoryOf(host.name)) return rc;
  host.syncDirectory = false;
  return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  off_t end = 0;
  if (Host().Seek(Of(file).fd, 0, SEEK_END, &end) != 0) return SQLITE_IOERR_FSTAT;
  *size = end;
  return SQLITE_OK;
}

// The steps of SQLite's own unix locking, one open file description standing for one
// process: PENDING keeps new readers out while a writer waits for the old ones to leave.
int Lock(sqlite3_file* file, int level) {
  HostFile& host = Of(file);
  if (host.lock >= level) return SQLITE_OK;
  if (level == SQLITE_LOCK_SHARED ||
      (level == SQLITE_LOCK_EXCLUSIVE && host.lock == SQLITE_LOCK_RESERVED)) {
    const short type = level == SQLITE_LOCK_SHARED ? F_RDLCK : F_WRLCK;
    if (const int rc = RangeLock(host, type, PendingByte, 1, SQLITE_IOERR_LOCK)) return rc;
    if (level == SQLITE_LOCK_EXCLUSIVE) host.lock = SQLITE_LOCK_PENDING;
  }
  if (level == SQLITE_LOCK_SHARED) {
    const int rc = RangeLock(host, F_RDLCK, SharedFirst, SharedSize, SQLITE_IOERR_LOCK);
    const int released = RangeLock(host, F_UNLCK, PendingByte, 1, SQLITE_IOERR_UNLOCK);
    if (rc != SQLITE_OK) return rc;
    if (released != SQLITE_OK) return released;
    host.lock = SQLITE_LOCK_SHARED;
    return SQLITE_OK;
  }
  const int rc = level == SQLITE_LOCK_RESERVED
                     ? RangeLock(host, F_WRLCK, ReservedByte, 1, SQLITE_IOERR_LOCK)
                     : RangeLock(host, F_WRLCK, SharedFirst, SharedSize, SQLITE_IOERR_LOCK);
  if (rc == SQLITE_OK) host.lock = level;
  return rc;
}

int Unlock(sqlite3_file* file, int level) {
  HostFile& host = Of(file);
  if (host.lock <= level) return SQLITE_OK;
  if (host.lock > SQLITE_LOCK_SHARED) {
    if (level == SQLITE_LOCK_SHARED) {
      // Turning the write lock into a read lock is one step: no other writer slips in.
      if (const int rc = RangeLock(host, F_RDLCK, SharedFirst, SharedSize, SQLITE_IOERR_RDLOCK))
        return rc;
    }
    if (const int rc = RangeLock(host, F_UNLCK, PendingByte, 2, SQLITE_IOERR_UNLOCK)) return rc;
    host.lock = SQLITE_LOCK_SHARED;
  }
  if (level == SQLITE_LOCK_NONE) {
    if (const int rc = RangeLock(host, F_UNLCK, 0, 0, SQLITE_IOERR_UNLOCK)) return rc;
    host.lock = SQLITE_LOCK_NONE;
  }
  return SQLITE_OK;
}

int CheckReservedLock(sqlite3_file* file, int* reserved) {
  HostFile& host = Of(file);
  if (host.lock >= SQLITE_LOCK_RESERVED) {
    *reserved = 1;
    return SQLITE_OK;
  }
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = ReservedByte;
  range.l_len = 1;
  if (fcntl(host.fd, F_OFD_GETLK, &range) != 0) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  *reserved = range.l_type != F_UNLCK;
  return SQLITE_OK;
}

int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }

int SectorSizeOf(sqlite3_file*) { return SectorSize; }

// Nothing is promised about writes surviving a power cut, so SQLite journals whole sectors.
int DeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1: no shared memory, so the journal stays a rollback journal.
sqlite3_io_methods MakeHostFileMethods() {
  sqlite3_io_methods methods{};
  methods.iVersion = 1;
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xUnlock = Unlock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSizeOf;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  return methods;
}
const sqlite3_io_methods HostFileMethods = MakeHostFileMethods();

sqlite3_vfs* Inner(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  const int type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_TEMP_DB |
                            SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB |
                            SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
  // Temporary files hold nothing that must outlive the connection: SQLite's own handling
  // (anonymous files, removed on close) stays.
  if (name == nullptr || (type != SQLITE_OPEN_MAIN_DB && type != SQLITE_OPEN_MAIN_JOURNAL))
    return Inner(vfs)->xOpen(Inner(vfs), name, file, flags, outFlags);

  HostFile& host = Of(file);
  host.base.pMethods = nullptr;
  int access = O_RDONLY;
  if (flags & SQLITE_OPEN_READWRITE) access = O_RDWR;
  if (flags & SQLITE_OPEN_CREATE) access |= O_CREAT;
  if (flags & SQLITE_OPEN_EXCLUSIVE) access |= O_EXCL;
  int fd = -1;
  int error = Host().Open(name, access | O_CLOEXEC, CreatedMode, &fd);
  // A settings file the user may only read is still opened, for reading, as SQLite does.
  if (error == EACCES && type == SQLITE_OPEN_MAIN_DB && (flags & SQLITE_OPEN_READWRITE)) {
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    error = Host().Open(name, O_RDONLY | O_CLOEXEC, 0, &fd);
  }
  if (error != 0) return SQLITE_CANTOPEN;
  host.fd = fd;
  host.lock = SQLITE_LOCK_NONE;
  host.name = name;
  host.syncDirectory = type == SQLITE_OPEN_MAIN_JOURNAL && (flags & SQLITE_OPEN_CREATE);
  host.base.pMethods = &HostFileMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDirectory) {
  const int error = Host().Unlink(name);
  if (error == ENOENT) return SQLITE_IOERR_DELETE_NOENT;
  if (error != 0) return SQLITE_IOERR_DELETE;
  return syncDirectory ? SyncDirectoryOf(name) : SQLITE_OK;
}

int Access(sqlite3_vfs*, const char* name, int flags, int* result) {
  platform::HostKind kind = platform::HostKind::Missing;
  if (Host().Stat(name, &kind) != 0) return SQLITE_IOERR_ACCESS;
  *result = kind != platform::HostKind::Missing;
  if (*result && flags == SQLITE_ACCESS_READWRITE) *result = ::access(name, R_OK | W_OK) == 0;
  if (*result && flags == SQLITE_ACCESS_READ) *result = ::access(name, R_OK) == 0;
  return SQLITE_OK;
}

// The name with symbolic links resolved, so that every program finds the journal beside the
// file the name leads to. A file not made yet is placed in its resolved directory.
int FullPathname(sqlite3_vfs*, const char* name, int capacity, char* out) {
  std::string path = name;
  if (path.empty() || path.front() != '/') {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return SQLITE_CANTOPEN_FULLPATH;
    path = std::string(here) + "/" + path;
  }
  std::string resolved;
  int error = Host().Canonical(path, &resolved);
  if (error == ENOENT) {
    const std::string directory = DirectoryOf(path);
    error = Host().Canonical(directory, &resolved);
    if (error == 0) {
      if (resolved != "/") resolved.push_back('/');
      resolved.append(path, path.rfind('/') + 1);
    }
  }
  if (error != 0) return SQLITE_CANTOPEN_FULLPATH;
  if (resolved.size() + 1 > static_cast<std::size_t>(capacity)) return SQLITE_CANTOPEN_FULLPATH;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return SQLITE_OK;
}

void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Inner(vfs)->xDlOpen(Inner(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* message) {
  Inner(vfs)->xDlError(Inner(vfs), size, message);
}
void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  return Inner(vfs)->xDlSym(Inner(vfs), library, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* library) { Inner(vfs)->xDlClose(Inner(vfs), library); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Inner(vfs)->xRandomness(Inner(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
  return Inner(vfs)->xSleep(Inner(vfs), microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* now) { return Inner(vfs)->xCurrentTime(Inner(vfs), now); }
int GetLastError(sqlite3_vfs* vfs, int size, char* message) {
  return Inner(vfs)->xGetLastError ? Inner(vfs)->xGetLastError(Inner(vfs), size, message) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return Inner(vfs)->xCurrentTimeInt64(Inner(vfs), now);
}

constexpr char Name[] = "velmora-hostfs";

}  // namespace

const char* HostFsVfsName() {
  static std::once_flag registered;
  static sqlite3_vfs vfs{};
  std::call_once(registered, [] {
    sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
    vfs.iVersion = 2;
    vfs.szOsFile = std::max<int>(sizeof(HostFile), inner->szOsFile);
    vfs.mxPathname = MaxPathname;
    vfs.zName = Name;
    vfs.pAppData = inner;
    vfs.xOpen = Open;
    vfs.xDelete = Delete;
    vfs.xAccess = Access;
    vfs.xFullPathname = FullPathname;
    vfs.xDlOpen = DlOpen;
    vfs.xDlError = DlError;
    vfs.xDlSym = DlSym;
    vfs.xDlClose = DlClose;
    vfs.xRandomness = Randomness;
    vfs.xSleep = Sleep;
    vfs.xCurrentTime = CurrentTime;
    vfs.xGetLastError = GetLastError;
    vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 0);
  });
  return Name;
}

}  // namespace inidata
