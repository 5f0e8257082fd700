// The real host file layer (POSIX calls), the installed-layer switch and the fault injector.
#include "platform/dos/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// Each file operation becomes one POSIX call or a short run of them, and a failure comes back as
// errno, with EIO in place of a zero errno so that it cannot pass for success. An atomic pointer
// selects the layer callers get, and null there means the single static POSIX layer. In the fault
// injector each operation first goes through Enter, which numbers and logs it, tells the observer
// and picks the error. Without an error the call goes on to the inner layer, while a failed Close
// still closes there.
int Errno() { return errno != 0 ? errno : EIO; }

// Repeats a call that a signal interrupted before it did anything.
template <typename Call>
auto Retrying(Call call) {
  for (;;) {
    // The call must give a negative value on failure. errno counts only then, since a success may
    // leave an old EINTR behind, and it is still intact for Errno() on return.
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

class PosixFs final : public HostFs {
 public:
  int Open(const std::string& path, int flags, mode_t mode, int* fd) override {
    const int opened = Retrying([&] { return ::open(path.c_str(), flags, mode); });
    if (opened < 0) return Errno();
    *fd = opened;
    return 0;
  }

  int Read(int fd, void* buffer, std::size_t count, std::size_t* done) override {
    const ssize_t got = Retrying([&] { return ::read(fd, buffer, count); });
    if (got < 0) return Errno();
    *done = static_cast<std::size_t>(got);
    return 0;
  }

  int Write(int fd, const void* buffer, std::size_t count, std::size_t* done) override {
    const ssize_t put = Retrying([&] { return ::write(fd, buffer, count); });
    if (put < 0) return Errno();
    *done = static_cast<std::size_t>(put);
    return 0;
  }

  int Seek(int fd, off_t offset, int whence, off_t* position) override {
    const off_t at = ::lseek(fd, offset, whence);
    if (at < 0) return Errno();
    *position = at;
    return 0;
  }

  int Truncate(int fd, off_t size) override {
    return Retrying([&] { return ::ftruncate(fd, size); }) < 0 ? Errno() : 0;
  }

  int Sync(int fd) override { return Retrying([&] { return ::fsync(fd); }) < 0 ? Errno() : 0; }

  // The descriptor is gone whatever close says, so it is never retried.
  int Close(int fd) override { return ::close(fd) < 0 && errno != EINTR ? Errno() : 0; }

  // The identity is filled by position, so the values must keep the order of HostIdentity's
  // fields. The mode is the raw st_mode, file type bits included.
  int Identify(int fd, HostIdentity* identity) override {
    struct stat status {};
    if (::fstat(fd, &status) < 0) return Errno();
    *identity = {status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_gid};
    return 0;
  }

  int Stat(const std::string& path, HostKind* kind) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) < 0) {
      // With "a" a plain file, "a/b" gives ENOTDIR and so Missing. ENOENT gets a second look
      // through lstat, which does not follow the last link.
      if (errno == ENOENT || errno == ENOTDIR) {
        // A link that leads nowhere is still a name in its directory.
        *kind = errno == ENOENT && ::lstat(path.c_str(), &status) == 0 ? HostKind::Other
                                                                       : HostKind::Missing;
        return 0;
      }
      // Errors such as EACCES leave open whether the name exists, so they are reported and *kind
      // stays untouched.
      return Errno();
    }
    *kind = S_ISREG(status.st_mode)   ? HostKind::File
            : S_ISDIR(status.st_mode) ? HostKind::Directory
                                      : HostKind::Other;
    return 0;
  }

  int List(const std::string& directory, std::vector<std::string>* names) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) return Errno();
    names->clear();
    // readdir gives null both at the end and on failure, and only an errno cleared beforehand
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    return errno != 0 ? errno : 0;
  }

  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str()) < 0 ? Errno() : 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) < 0 ? Errno() : 0;
  }

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0)
      return 0;
    // EEXIST and other real refusals end here; only a missing flag or a missing system call leads
    // to the fallback.
    if (errno != EINVAL && errno != ENOSYS) return Errno();
    // A file system without the no-replace flag: a link cannot replace either.
    if (::link(from.c_str(), to.c_str()) < 0) return Errno();
    if (::unlink(from.c_str()) < 0) {
      // The errno is saved first because the unlink that takes the new name back may overwrite it.
      const int error = Errno();
      ::unlink(to.c_str());
      return error;
    }
    return 0;
  }

  int Unlink(const std::string& path) override {
    return ::unlink(path.c_str()) < 0 ? Errno() : 0;
  }

  int SyncDirectory(const std::string& directory) override {
    const int fd = Retrying(
        [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return Errno();
    // The result is fixed before close, which may change errno.
    const int error = Retrying([&] { return ::fsync(fd); }) < 0 ? Errno() : 0;
    ::close(fd);
    return error;
  }

  int Canonical(const std::string& path, std::string* canonical) override {
    // Given a null buffer, realpath allocates the result with malloc, hence the free deleter. The
    // whole path must exist.
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
    if (!resolved) return Errno();
    *canonical = resolved.get();
    return 0;
  }

  int Lock(int fd) override {
    return Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) < 0 ? Errno() : 0;
  }

  // On Linux a change of owner can clear the set-user-ID and set-group-ID bits, so a mode with
  // those bits has to be set afterwards.
  int SetOwner(int fd, uid_t owner, gid_t group) override {
    return ::fchown(fd, owner, group) < 0 ? Errno() : 0;
  }

  int SetMode(int fd, mode_t mode) override { return ::fchmod(fd, mode) < 0 ? Errno() : 0; }
};

// Not owned: an installed layer must outlive its use.
std::atomic<HostFs*> installed{nullptr};

}  // namespace

const char* HostOpName(HostOp op) {
  switch (op) {
    case HostOp::Open: return "open";
    case HostOp::Read: return "read";
    case HostOp::Write: return "write";
    case HostOp::Seek: return "seek";
    case HostOp::Truncate: return "truncate";
    case HostOp::Sync: return "sync";
    case HostOp::Close: return "close";
    case HostOp::Identify: return "identify";
    case HostOp::Stat: return "stat";
    case HostOp::List: return "list";
    case HostOp::Link: return "link";
    case HostOp::Rename: return "rename";
    case HostOp::RenameNoReplace: return "rename-no-replace";
    case HostOp::Unlink: return "unlink";
    case HostOp::SyncDirectory: return "sync-directory";
    case HostOp::Canonical: return "canonical";
    case HostOp::Lock: return "lock";
    case HostOp::SetOwner: return "set-owner";
    case HostOp::SetMode: return "set-mode";
  }
  return "?";
}

HostFs& RealHostFs() {
  static PosixFs real;
  return real;
}

HostFs& CurrentHostFs() {
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // installs a layer in between.
  HostFs* layer = installed.load();
  return layer != nullptr ? *layer : RealHostFs();
}

// The result is null when the real host was in use, and passing it back restores that state.
HostFs* InstallHostFs(HostFs* layer) { return installed.exchange(layer); }

// The number counts from construction or the last Reset, not from this call. After ten operations,
// 7 with Once never fires, while FromThenOn fires on the next one. An `at` of 0 turns the plan
// off.
void FaultyFs::FailAt(std::uint64_t at, int error, Repeat repeat) {
  failAt_ = at;
  failError_ = error;
  failRepeat_ = repeat;
}

void FaultyFs::FailEvery(HostOp op, int error) {
  failEvery_[static_cast<std::size_t>(op)] = error;
}

void FaultyFs::ShortWriteAt(std::uint64_t at, Repeat repeat) {
  shortAt_ = at;
  shortRepeat_ = repeat;
  // Arms a Once plan again after an earlier one was used up.
  shortDone_ = false;
}

void FaultyFs::OnOperation(std::function<void(std::uint64_t, HostOp)> observer) {
  observer_ = std::move(observer);
}

// The repeat modes may stay as they are, since they have no effect while failAt_ and shortAt_ are
// 0.
void FaultyFs::Reset() {
  count_ = 0;
  log_.clear();
  observer_ = nullptr;
  failAt_ = 0;
  failError_ = 0;
  failEvery_.fill(0);
  shortAt_ = 0;
  shortDone_ = false;
}

int FaultyFs::Enter(HostOp op) {
  ++count_;
  log_.push_back(op);
  // The observer runs before the plans are read, so a FailAt made inside it can still hit this
  // very operation. It must not call OnOperation or Reset, which replace the function while it
  // runs.
  if (observer_) observer_(count_, op);
  // An error set for the kind wins over the numbered plan.
  if (const int every = failEvery_[static_cast<std::size_t>(op)]) return every;
  if (failAt_ == 0) return 0;
  // With `at` 3, Once fails operation 3 alone and FromThenOn fails 3, 4 and so on. Failed
  // operations have already been counted.
  const bool hit = failRepeat_ == Repeat::Once ? count_ == failAt_ : count_ >= failAt_;
  return hit ? failError_ : 0;
}

int FaultyFs::Open(const std::string& path, int flags, mode_t mode, int* fd) {
  if (const int error = Enter(HostOp::Open)) return error;
  return inner_.Open(path, flags, mode, fd);
}

int FaultyFs::Read(int fd, void* buffer, std::size_t count, std::size_t* done) {
  if (const int error = Enter(HostOp::Read)) return error;
  return inner_.Read(fd, buffer, count, done);
}

int FaultyFs::Write(int fd, const void* buffer, std::size_t count, std::size_t* done) {
  if (const int error = Enter(HostOp::Write)) return error;
  // With `at` 5 and Once, if operation 5 is a read and 6 a write, 6 is shortened and later writes
  // pass whole. A write failed by Enter does not use up the plan.
  const bool planned = shortAt_ != 0 && count_ >= shortAt_;
  const bool shorten = planned && (shortRepeat_ == Repeat::FromThenOn || !shortDone_);
  if (!shorten) return inner_.Write(fd, buffer, count, done);
  shortDone_ = true;
  const std::size_t half = count / 2;
  // A count of 5 gives 2, but 0 or 1 gives 0: success with nothing written, and the inner layer is
  // not called.
  if (half == 0) {
    *done = 0;
    return 0;
  }
  return inner_.Write(fd, buffer, half, done);
}

int FaultyFs::Seek(int fd, off_t offset, int whence, off_t* position) {
  if (const int error = Enter(HostOp::Seek)) return error;
  return inner_.Seek(fd, offset, whence, position);
}

int FaultyFs::Truncate(int fd, off_t size) {
  if (const int error = Enter(HostOp::Truncate)) return error;
  return inner_.Truncate(fd, size);
}

int FaultyFs::Sync(int fd) {
  if (const int error = Enter(HostOp::Sync)) return error;
  return inner_.Sync(fd);
}

int FaultyFs::Close(int fd) {
  // A failed close still releases the descriptor, as the host's does.
  if (const int error = Enter(HostOp::Close)) {
    // The inner result is dropped in favour of the planned error.
    inner_.Close(fd);
    return error;
  }
  return inner_.Close(fd);
}

int FaultyFs::Identify(int fd, HostIdentity* identity) {
  if (const int error = Enter(HostOp::Identify)) return error;
  return inner_.Identify(fd, identity);
}

int FaultyFs::Stat(const std::string& path, HostKind* kind) {
  if (const int error = Enter(HostOp::Stat)) return error;
  return inner_.Stat(path, kind);
}

// A planned failure leaves *names as it was, whereas the POSIX layer clears it once the directory
// is open.
int FaultyFs::List(const std::string& directory, std::vector<std::string>* names) {
  if (const int error = Enter(HostOp::List)) return error;
  return inner_.List(directory, names);
}

int FaultyFs::Link(const std::string& from, const std::string& to) {
  if (const int error = Enter(HostOp::Link)) return error;
  return inner_.Link(from, to);
}

int FaultyFs::Rename(const std::string& from, const std::string& to) {
  if (const int error = Enter(HostOp::Rename)) return error;
  return inner_.Rename(from, to);
}

// Counts as one operation even when the inner layer needs a link and an unlink for it.
int FaultyFs::RenameNoReplace(const std::string& from, const std::string& to) {
  if (const int error = Enter(HostOp::RenameNoReplace)) return error;
  return inner_.RenameNoReplace(from, to);
}

int FaultyFs::Unlink(const std::string& path) {
  if (const int error = Enter(HostOp::Unlink)) return error;
  return inner_.Unlink(path);
}

// The open and fsync inside the inner layer are not counted, so a FailEvery on Open or Sync does
// not reach them.
int FaultyFs::SyncDirectory(const std::string& directory) {
  if (const int error = Enter(HostOp::SyncDirectory)) return error;
  return inner_.SyncDirectory(directory);
}

int FaultyFs::Canonical(const std::string& path, std::string* canonical) {
  if (const int error = Enter(HostOp::Canonical)) return error;
  return inner_.Canonical(path, canonical);
}

// Planning EWOULDBLOCK here imitates a lock held elsewhere, and no lock is taken.
int FaultyFs::Lock(int fd) {
  if (const int error = Enter(HostOp::Lock)) return error;
  return inner_.Lock(fd);
}

int FaultyFs::SetOwner(int fd, uid_t owner, gid_t group) {
  if (const int error = Enter(HostOp::SetOwner)) return error;
  return inner_.SetOwner(fd, owner, group);
}

int FaultyFs::SetMode(int fd, mode_t mode) {
  if (const int error = Enter(HostOp::SetMode)) return error;
  return inner_.SetMode(fd, mode);
}

}  // namespace platform
