// Files: the handle table with per-handle read buffers, open actions and sharing modes,
// moves, copies, deletion and the calls for replacing a file safely.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostfs.h"
#include "platform/dos/names.h"

using platform::CurrentHostFs;
using platform::HostFs;
using platform::HostIdentity;
using platform::HostKind;
using platform::names::CodeFromErrno;
using platform::names::HostName;
using platform::names::ResolveName;

namespace {

constexpr std::size_t ReadBufferSize = 4096;
// Handles 0 to 2 are the standard streams of a classic process; files get the lowest free
// number from 3 on, and the limit counts the three.
constexpr HFILE FirstFileHandle = 3;
constexpr ULONG StartingHandleLimit = 20;
constexpr ULONG HighestHandleLimit = 32768;
constexpr HFILE AllHandles = 0xFFFF;

constexpr ULONG AccessMask = 0x0007;
constexpr ULONG ShareMask = 0x0070;
constexpr ULONG ExistsMask = 0x000F;
constexpr ULONG NewMask = 0x00F0;
constexpr ULONG KnownModeFlags = AccessMask | ShareMask | OPEN_FLAGS_NOINHERIT |
                                 OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_WRITE_THROUGH |
                                 OPEN_FLAGS_REGULAR_ONLY;
constexpr mode_t LockFileMode = 0644;
// How often a lock held by another process is tried again while a caller waits for it.
constexpr std::chrono::milliseconds LockRetry{10};

struct OpenFile {
  int fd = -1;
  ULONG access = OPEN_ACCESS_READONLY;
  ULONG share = OPEN_SHARE_DENYNONE;
  HostIdentity identity;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(ReadBufferSize);
  std::string lockPath;  // a lock file's host name, which its release removes
  std::size_t next = 0;  // buffer[next, end) is read from the host but not yet given out
  std::size_t end = 0;

  std::size_t Unread() const { return end - next; }
};

struct FileTable {
  std::mutex lock;
  std::map<HFILE, std::shared_ptr<OpenFile>> files;
  ULONG limit = StartingHandleLimit;
};

FileTable& Table() {
  static FileTable table;
  return table;
}

std::shared_ptr<OpenFile> Find(HFILE handle) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  auto at = table.files.find(handle);
  return at == table.files.end() ? nullptr : at->second;
}

bool Reads(ULONG access) { return access != OPEN_ACCESS_WRITEONLY; }
bool Writes(ULONG access) { return access != OPEN_ACCESS_READONLY; }

bool Denies(ULONG share, ULONG access) {
  switch (share) {
    case OPEN_SHARE_DENYREADWRITE: return true;
    case OPEN_SHARE_DENYWRITE: return Writes(access);
    case OPEN_SHARE_DENYREAD: return Reads(access);
    default: return false;
  }
}

// Sharing modes hold among this process's handles; other processes are not asked.
bool ShareConflict(const FileTable& table, const HostIdentity& identity, ULONG access,
                   ULONG share) {
  for (const auto& [handle, file] : table.files) {
    if (file->identity.device != identity.device || file->identity.inode != identity.inode)
      continue;
    if (Denies(file->share, access) || Denies(share, file->access)) return true;
  }
  return false;
}

HFILE LowestFreeHandle(const FileTable& table) {
  HFILE handle = FirstFileHandle;
  for (const auto& [used, file] : table.files) {
    if (used != handle) break;
    ++handle;
  }
  return handle;
}

// Opens the host file as the open action says; *created tells whether it is new.
APIRET OpenHost(const HostName& target, ULONG existsAction, ULONG newAction, int flags,
                mode_t mode, int* fd, bool* created) {
  HostFs& fs = CurrentHostFs();
  // The file may appear or vanish between the tries, so a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    if (newAction == OPEN_ACTION_CREATE_IF_NEW) {
      const int error = fs.Open(target.path, flags | O_CREAT | O_EXCL, mode, fd);
      if (error == 0) {
        *created = true;
        return NO_ERROR;
      }
      if (error != EEXIST) return CodeFromErrno(error, ERROR_ACCESS_DENIED);
      if (existsAction == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_FILE_EXISTS;
    }
    const int error = fs.Open(target.path, flags, mode, fd);
    if (error == 0) {
      *created = false;
      return NO_ERROR;
    }
    // A symbolic link where O_NOFOLLOW asked for the file itself.
    if (error == ELOOP && (flags & O_NOFOLLOW)) return ERROR_NOT_REGULAR_FILE;
    if (error != ENOENT || newAction != OPEN_ACTION_CREATE_IF_NEW)
      return CodeFromErrno(error, ERROR_ACCESS_DENIED);
  }
  return ERROR_ACCESS_DENIED;
}

APIRET OpenFileHandle(const char* name, HFILE* handle, ULONG* action, LONGLONG initialSize,
                      ULONG attributes, ULONG openFlags, ULONG openMode) {
  if (handle == nullptr || action == nullptr || initialSize < 0) return ERROR_INVALID_PARAMETER;
  const ULONG existsAction = openFlags & ExistsMask;
  const ULONG newAction = openFlags & NewMask;
  const ULONG access = openMode & AccessMask;
  const ULONG share = openMode & ShareMask;
  if ((openFlags & ~(ExistsMask | NewMask)) != 0 || existsAction > OPEN_ACTION_REPLACE_IF_EXISTS ||
      (newAction != OPEN_ACTION_FAIL_IF_NEW && newAction != OPEN_ACTION_CREATE_IF_NEW) ||
      (existsAction == OPEN_ACTION_FAIL_IF_EXISTS && newAction == OPEN_ACTION_FAIL_IF_NEW) ||
      access > OPEN_ACCESS_READWRITE || share < OPEN_SHARE_DENYREADWRITE ||
      share > OPEN_SHARE_DENYNONE || (openMode & ~KnownModeFlags) != 0)
    return ERROR_INVALID_PARAMETER;

  auto& table = Table();
  std::lock_guard guard(table.lock);
  if (table.files.size() + FirstFileHandle >= table.limit) return ERROR_TOO_MANY_OPEN_FILES;

  HostName target;
  if (const APIRET rc = ResolveName(name, &target)) return rc;
  const bool regularOnly = (openMode & OPEN_FLAGS_REGULAR_ONLY) != 0;
  if (regularOnly && target.kind != HostKind::Missing && target.kind != HostKind::File)
    return ERROR_NOT_REGULAR_FILE;
  if (target.kind == HostKind::Directory) return ERROR_ACCESS_DENIED;
  if (target.kind == HostKind::Missing && newAction == OPEN_ACTION_FAIL_IF_NEW)
    return ERROR_FILE_NOT_FOUND;
  if (target.kind != HostKind::Missing && existsAction == OPEN_ACTION_FAIL_IF_EXISTS)
    return ERROR_FILE_EXISTS;

  int flags = access == OPEN_ACCESS_READONLY    ? O_RDONLY
              : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                                : O_RDWR;
  flags |= O_NOCTTY;
  if (openMode & OPEN_FLAGS_NOINHERIT) flags |= O_CLOEXEC;
  if (openMode & OPEN_FLAGS_WRITE_THROUGH) flags |= O_DSYNC;
  // The name may change between the look-up and the open; what is opened is checked below.
  // O_NONBLOCK changes nothing for a regular file.
  if (regularOnly) flags |= O_NOFOLLOW | O_NONBLOCK;
  const mode_t mode = (attributes & FILE_READONLY) ? 0444 : 0666;

  HostFs& fs = CurrentHostFs();
  int fd = -1;
  bool created = false;
  if (const APIRET rc = OpenHost(target, existsAction, newAction, flags, mode, &fd, &created))
    return rc;
  // Undoes the open, and the creation, when a later step fails.
  auto abandon = [&](APIRET rc) {
    fs.Close(fd);
    if (created) fs.Unlink(target.path);
    return rc;
  };

  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->access = access;
  file->share = share;
  if (const int error = fs.Identify(fd, &file->identity))
    return abandon(CodeFromErrno(error, ERROR_ACCESS_DENIED));
  if (regularOnly && !S_ISREG(file->identity.mode)) return abandon(ERROR_NOT_REGULAR_FILE);
  if ((file->identity.mode & S_IFMT) == S_IFDIR) return abandon(ERROR_ACCESS_DENIED);
  if (ShareConflict(table, file->identity, access, share)) return abandon(ERROR_SHARING_VIOLATION);

  // Truncation waits until the sharing check has passed, so a refused open changes nothing.
  const bool replaced = !created && existsAction == OPEN_ACTION_REPLACE_IF_EXISTS;
  if (replaced || (created && initialSize > 0)) {
    if (const int error = fs.Truncate(fd, static_cast<off_t>(initialSize)))
      return abandon(CodeFromErrno(error, ERROR_WRITE_FAULT));
  }

  const HFILE number = LowestFreeHandle(table);
  table.files.emplace(number, std::move(file));
  *handle = number;
  *action = created ? FILE_CREATED : replaced ? FILE_TRUNCATED : FILE_EXISTED;
  return NO_ERROR;
}

// Moves the host position back to the caller's position and forgets what was read ahead.
APIRET DropReadAhead(OpenFile& file) {
  if (file.Unread() == 0) return NO_ERROR;
  off_t position = 0;
  const int error =
      CurrentHostFs().Seek(file.fd, -static_cast<off_t>(file.Unread()), SEEK_CUR, &position);
  if (error) return CodeFromErrno(error, ERROR_READ_FAULT);
  file.next = file.end = 0;
  return NO_ERROR;
}

bool DifferentDrives(const HostName& a, const HostName& b) {
  return a.drive != 0 && b.drive != 0 && a.drive != b.drive;
}

// Resolves both names of a move, copy, link or replacement; the source must exist.
APIRET ResolveSourceAndTarget(const char* source, const char* target, HostName* from,
                              HostName* to) {
  if (const APIRET rc = ResolveName(source, from)) return rc;
  if (const APIRET rc = ResolveName(target, to)) return rc;
  return from->kind == HostKind::Missing ? ERROR_FILE_NOT_FOUND : NO_ERROR;
}

// Copies the bytes of an open source into an open target.
APIRET CopyBytes(int source, int target) {
  HostFs& fs = CurrentHostFs();
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    std::size_t got = 0;
    if (const int error = fs.Read(source, chunk.data(), chunk.size(), &got))
      return CodeFromErrno(error, ERROR_READ_FAULT);
    if (got == 0) return NO_ERROR;
    std::size_t put = 0;
    while (put < got) {
      std::size_t done = 0;
      if (const int error = fs.Write(target, chunk.data() + put, got - put, &done))
        return CodeFromErrno(error, ERROR_WRITE_FAULT);
      if (done == 0) return ERROR_WRITE_FAULT;
      put += done;
    }
  }
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG initialSize, ULONG attributes,
               ULONG openFlags, ULONG openMode, void* /*extendedAttributes*/) {
  return OpenFileHandle(name, handle, action, initialSize, attributes, openFlags, openMode);
}

APIRET DosOpenL(const char* name, HFILE* handle, ULONG* action, LONGLONG initialSize,
                ULONG attributes, ULONG openFlags, ULONG openMode, void* /*extendedAttributes*/) {
  return OpenFileHandle(name, handle, action, initialSize, attributes, openFlags, openMode);
}

APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count > 0)) return ERROR_INVALID_PARAMETER;
  *actual = 0;
  auto file = Find(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!Reads(file->access)) return ERROR_ACCESS_DENIED;
  HostFs& fs = CurrentHostFs();
  auto* out = static_cast<char*>(buffer);
  ULONG given = 0;
  while (given < count) {
    if (file->Unread() > 0) {
      const std::size_t part = std::min<std::size_t>(file->Unread(), count - given);
      std::memcpy(out + given, file->buffer.get() + file->next, part);
      file->next += part;
      given += static_cast<ULONG>(part);
      continue;
    }
    std::size_t got = 0;
    const std::size_t wanted = count - given;
    // Large requests go straight into the caller's buffer.
    const bool direct = wanted >= ReadBufferSize;
    const int error = direct ? fs.Read(file->fd, out + given, wanted, &got)
                             : fs.Read(file->fd, file->buffer.get(), ReadBufferSize, &got);
    if (error) {
      *actual = given;
      return CodeFromErrno(error, ERROR_READ_FAULT);
    }
    if (got == 0) break;
    if (direct) {
      given += static_cast<ULONG>(got);
    } else {
      file->next = 0;
      file->end = got;
    }
  }
  *actual = given;
  return NO_ERROR;
}

// NO_ERROR only when every byte was written; otherwise *actual says how many were.
APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count > 0)) return ERROR_INVALID_PARAMETER;
  *actual = 0;
  auto file = Find(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!Writes(file->access)) return ERROR_ACCESS_DENIED;
  if (const APIRET rc = DropReadAhead(*file)) return rc;
  HostFs& fs = CurrentHostFs();
  const auto* in = static_cast<const char*>(buffer);
  ULONG put = 0;
  while (put < count) {
    std::size_t done = 0;
    if (const int error = fs.Write(file->fd, in + put, count - put, &done)) {
      *actual = put;
      return CodeFromErrno(error, ERROR_WRITE_FAULT);
    }
    if (done == 0) break;
    put += static_cast<ULONG>(done);
  }
  *actual = put;
  return put == count ? NO_ERROR : ERROR_WRITE_FAULT;
}

APIRET DosResetBuffer(HFILE handle) {
  std::vector<std::shared_ptr<OpenFile>> targets;
  if (handle == AllHandles) {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    for (const auto& [number, file] : table.files) targets.push_back(file);
  } else if (auto file = Find(handle)) {
    targets.push_back(std::move(file));
  } else {
    return ERROR_INVALID_HANDLE;
  }
  APIRET result = NO_ERROR;
  for (const auto& file : targets)
    if (const int error = CurrentHostFs().Sync(file->fd))
      result = CodeFromErrno(error, ERROR_WRITE_FAULT);
  return result;
}

APIRET DosClose(HFILE handle) {
  std::shared_ptr<OpenFile> file;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto at = table.files.find(handle);
    if (at == table.files.end()) return ERROR_INVALID_HANDLE;
    file = std::move(at->second);
    table.files.erase(at);
  }
  // The handle is gone even when the host reports a failure, as the host's descriptor is.
  const int error = CurrentHostFs().Close(file->fd);
  return CodeFromErrno(error, ERROR_WRITE_FAULT);
}

APIRET DosSetFilePtrL(HFILE handle, LONGLONG offset, ULONG method, LONGLONG* position) {
  auto file = Find(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  HostFs& fs = CurrentHostFs();
  off_t hostPosition = 0;
  LONGLONG from = 0;
  switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT:
      if (const int error = fs.Seek(file->fd, 0, SEEK_CUR, &hostPosition))
        return CodeFromErrno(error, ERROR_READ_FAULT);
      from = hostPosition - static_cast<off_t>(file->Unread());
      break;
    case FILE_END:
      if (const int error = fs.Seek(file->fd, 0, SEEK_END, &hostPosition))
        return CodeFromErrno(error, ERROR_READ_FAULT);
      from = hostPosition;
      break;
    default: return ERROR_INVALID_PARAMETER;
  }
  const LONGLONG target = from + offset;
  if (target < 0) return ERROR_INVALID_PARAMETER;
  if (const int error = fs.Seek(file->fd, static_cast<off_t>(target), SEEK_SET, &hostPosition))
    return CodeFromErrno(error, ERROR_READ_FAULT);
  file->next = file->end = 0;
  if (position != nullptr) *position = hostPosition;
  return NO_ERROR;
}

APIRET DosSetFileSizeL(HFILE handle, LONGLONG size) {
  if (size < 0) return ERROR_INVALID_PARAMETER;
  auto file = Find(handle);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!Writes(file->access)) return ERROR_ACCESS_DENIED;
  if (const APIRET rc = DropReadAhead(*file)) return rc;
  const int error = CurrentHostFs().Truncate(file->fd, static_cast<off_t>(size));
  return CodeFromErrno(error, ERROR_WRITE_FAULT);
}

APIRET DosSetRelMaxFH(LONG* requestCount, ULONG* currentMax) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  const LONGLONG wanted =
      static_cast<LONGLONG>(table.limit) + (requestCount != nullptr ? *requestCount : 0);
  table.limit = static_cast<ULONG>(std::clamp<LONGLONG>(wanted, StartingHandleLimit,
                                                        HighestHandleLimit));
  if (currentMax != nullptr) *currentMax = table.limit;
  return NO_ERROR;
}

APIRET DosMove(const char* source, const char* target) {
  HostName from;
  HostName to;
  if (const APIRET rc = ResolveSourceAndTarget(source, target, &from, &to)) return rc;
  if (DifferentDrives(from, to)) return ERROR_NOT_SAME_DEVICE;
  std::string destination = to.path;
  if (to.path == from.path) {
    // The same file under another letter case: the move only changes the spelling.
    if (to.spelled == from.path) return NO_ERROR;
    destination = to.spelled;
  } else if (to.kind != HostKind::Missing) {
    return ERROR_ACCESS_DENIED;
  }
  const int error = CurrentHostFs().RenameNoReplace(from.path, destination);
  return CodeFromErrno(error, ERROR_ACCESS_DENIED);
}

APIRET DosCopy(const char* source, const char* target, ULONG options) {
  if (options != 0) return ERROR_INVALID_PARAMETER;
  HostName from;
  HostName to;
  if (const APIRET rc = ResolveSourceAndTarget(source, target, &from, &to)) return rc;
  // Only a file is copied or linked, and never over an existing name.
  if (from.kind == HostKind::Directory || to.kind != HostKind::Missing) return ERROR_ACCESS_DENIED;

  HostFs& fs = CurrentHostFs();
  int in = -1;
  if (const int error = fs.Open(from.path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, &in))
    return CodeFromErrno(error, ERROR_READ_FAULT);
  HostIdentity identity;
  if (const int error = fs.Identify(in, &identity)) {
    fs.Close(in);
    return CodeFromErrno(error, ERROR_READ_FAULT);
  }
  int out = -1;
  const mode_t mode = identity.mode & 0777;
  if (const int error = fs.Open(to.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode, &out)) {
    fs.Close(in);
    return CodeFromErrno(error, ERROR_ACCESS_DENIED);
  }
  APIRET rc = CopyBytes(in, out);
  if (rc == NO_ERROR) rc = CodeFromErrno(fs.Sync(out), ERROR_WRITE_FAULT);
  const int closeError = fs.Close(out);
  if (rc == NO_ERROR) rc = CodeFromErrno(closeError, ERROR_WRITE_FAULT);
  const int sourceCloseError = fs.Close(in);
  if (rc == NO_ERROR) rc = CodeFromErrno(sourceCloseError, ERROR_READ_FAULT);
  if (rc != NO_ERROR) fs.Unlink(to.path);
  return rc;
}

APIRET DosDelete(const char* name) {
  HostName target;
  if (const APIRET rc = ResolveName(name, &target)) return rc;
  if (target.kind == HostKind::Missing) return ERROR_FILE_NOT_FOUND;
  // The look-up follows links, so a link to a directory looks like one; unlink itself never
  // follows and refuses a real directory (EISDIR: access denied).
  return CodeFromErrno(CurrentHostFs().Unlink(target.path), ERROR_ACCESS_DENIED);
}

APIRET DosLinkFile(const char* existing, const char* newName) {
  HostName from;
  HostName to;
  if (const APIRET rc = ResolveSourceAndTarget(existing, newName, &from, &to)) return rc;
  // Only a file is copied or linked, and never over an existing name.
  if (from.kind == HostKind::Directory || to.kind != HostKind::Missing) return ERROR_ACCESS_DENIED;
  const int error = CurrentHostFs().Link(from.path, to.path);
  switch (error) {
    // The file system cannot hold a second name here; the caller may copy instead.
    case EPERM:
    case EOPNOTSUPP:
    case EMLINK:
    case EXDEV: return ERROR_NOT_SUPPORTED;
    default: return CodeFromErrno(error, ERROR_WRITE_FAULT);
  }
}

APIRET DosReplaceFile(const char* source, const char* target) {
  HostName from;
  HostName to;
  if (const APIRET rc = ResolveSourceAndTarget(source, target, &from, &to)) return rc;
  if (to.kind == HostKind::Directory) return ERROR_ACCESS_DENIED;
  if (DifferentDrives(from, to)) return ERROR_NOT_SAME_DEVICE;
  return CodeFromErrno(CurrentHostFs().Rename(from.path, to.path), ERROR_WRITE_FAULT);
}

APIRET DosSyncDirectory(const char* directory) {
  HostName target;
  if (const APIRET rc = ResolveName(directory, &target)) return rc;
  if (target.kind != HostKind::Directory) return ERROR_PATH_NOT_FOUND;
  const int error = CurrentHostFs().SyncDirectory(target.path);
  // Some file systems keep no directory data to sync and say so with EINVAL.
  if (error == EINVAL) return NO_ERROR;
  return CodeFromErrno(error, ERROR_WRITE_FAULT);
}

namespace {

// Opens the lock file at `path`, creating it where it is missing. Made where it is missing,
// opened where it is: never through a link planted at its name, never waiting on a FIFO.
// It is only ever locked, never written; read-write, because network file systems lock
// only what is open for writing.
APIRET OpenLockFile(const std::string& path, int* fd, HostIdentity* identity) {
  HostFs& fs = CurrentHostFs();
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (const int error = fs.Open(path, flags, LockFileMode, fd))
    return error == ELOOP ? ERROR_NOT_REGULAR_FILE : CodeFromErrno(error, ERROR_ACCESS_DENIED);
  APIRET rc = CodeFromErrno(fs.Identify(*fd, identity), ERROR_ACCESS_DENIED);
  if (rc == NO_ERROR && !S_ISREG(identity->mode)) rc = ERROR_NOT_REGULAR_FILE;
  if (rc != NO_ERROR) fs.Close(*fd);
  return rc;
}

// Whether `path` still names the file `held`: its holder removes it before letting go, so
// whoever waited on it finds it gone (or a newer one in its place) and starts again.
APIRET StillNamed(const std::string& path, const HostIdentity& held, bool* same) {
  HostFs& fs = CurrentHostFs();
  int fd = -1;
  const int error = fs.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0, &fd);
  if (error == ENOENT || error == ELOOP) {
    *same = false;
    return NO_ERROR;
  }
  if (error) return CodeFromErrno(error, ERROR_ACCESS_DENIED);
  HostIdentity now;
  const int identifyError = fs.Identify(fd, &now);
  const int closeError = fs.Close(fd);
  if (identifyError) return CodeFromErrno(identifyError, ERROR_ACCESS_DENIED);
  if (closeError) return CodeFromErrno(closeError, ERROR_ACCESS_DENIED);
  *same = now.device == held.device && now.inode == held.inode;
  return NO_ERROR;
}

}  // namespace

APIRET DosOpenLockFile(const char* name, ULONG timeoutMs, HFILE* handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  HostName target;
  if (const APIRET rc = ResolveName(name, &target)) return rc;
  if (target.kind != HostKind::Missing && target.kind != HostKind::File)
    return ERROR_NOT_REGULAR_FILE;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    if (table.files.size() + FirstFileHandle >= table.limit) return ERROR_TOO_MANY_OPEN_FILES;
  }
  HostFs& fs = CurrentHostFs();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto file = std::make_shared<OpenFile>();
  for (;;) {
    if (const APIRET rc = OpenLockFile(target.path, &file->fd, &file->identity)) return rc;
    auto abandon = [&](APIRET rc) {
      fs.Close(file->fd);
      return rc;
    };
    int error = 0;
    while ((error = fs.Lock(file->fd)) == EWOULDBLOCK) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return abandon(ERROR_TIMEOUT);
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(LockRetry, deadline - now));
    }
    if (error) return abandon(CodeFromErrno(error, ERROR_ACCESS_DENIED));
    bool same = false;
    if (const APIRET rc = StillNamed(target.path, file->identity, &same)) return abandon(rc);
    if (same) break;
    abandon(NO_ERROR);
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_TIMEOUT;
  }
  file->lockPath = target.path;
  auto& table = Table();
  std::lock_guard guard(table.lock);
  const HFILE number = LowestFreeHandle(table);
  table.files.emplace(number, std::move(file));
  *handle = number;
  return NO_ERROR;
}

APIRET DosReleaseLockFile(HFILE handle) {
  const auto file = Find(handle);
  if (!file || file->lockPath.empty()) return ERROR_INVALID_HANDLE;
  // Removed while still held, so that nobody can lock a file that is about to go.
  const int error = CurrentHostFs().Unlink(file->lockPath);
  const APIRET closed = DosClose(handle);
  return error != 0 ? CodeFromErrno(error, ERROR_ACCESS_DENIED) : closed;
}

APIRET DosCopyPermissions(HFILE source, HFILE target) {
  const auto from = Find(source);
  const auto to = Find(target);
  if (!from || !to) return ERROR_INVALID_HANDLE;
  HostFs& fs = CurrentHostFs();
  HostIdentity identity;
  if (const int error = fs.Identify(from->fd, &identity))
    return CodeFromErrno(error, ERROR_ACCESS_DENIED);
  // The owner first: giving a file away may clear its set-id bits, which the mode then sets.
  int error = fs.SetOwner(to->fd, identity.owner, identity.group);
  // Without the right to give the file away, the group alone where the process is in it.
  if (error == EPERM) error = fs.SetOwner(to->fd, static_cast<uid_t>(-1), identity.group);
  if (error != 0 && error != EPERM) return CodeFromErrno(error, ERROR_ACCESS_DENIED);
  return CodeFromErrno(fs.SetMode(to->fd, identity.mode & 07777), ERROR_ACCESS_DENIED);
}
