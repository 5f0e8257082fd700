// The host file layer under every file call of the base services, and a fault-injecting
// wrapper for tests.
//
// Every operation gives 0 or a positive errno value; results travel through out-parameters.
// The layer installed with `ScopedHostFs` (or `InstallHostFs`) serves the whole process:
//
//   platform::FaultyFs faulty(platform::RealHostFs());
//   faulty.FailAt(7, ENOSPC);              // the 7th operation from now fails, once
//   platform::ScopedHostFs use(faulty);
//   ... run the job; faulty.Count() says how many operations it took ...
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class HostOp {
  Open,
  Read,
  Write,
  Seek,
  Truncate,
  Sync,
  Close,
  Identify,
  Stat,
  List,
  Link,
  Rename,
  RenameNoReplace,
  Unlink,
  SyncDirectory,
  Canonical,
  Lock,
  SetOwner,
  SetMode,
};
inline constexpr std::size_t HostOpCount = static_cast<std::size_t>(HostOp::SetMode) + 1;
const char* HostOpName(HostOp op);

enum class HostKind { Missing, File, Directory, Other };

struct HostIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  friend bool operator==(const HostIdentity&, const HostIdentity&) = default;
};

class HostFs {
 public:
  virtual ~HostFs() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode, int* fd) = 0;
  // One read; *done is 0 at the end of the file.
  virtual int Read(int fd, void* buffer, std::size_t count, std::size_t* done) = 0;
  // One write; *done may be less than count.
  virtual int Write(int fd, const void* buffer, std::size_t count, std::size_t* done) = 0;
  virtual int Seek(int fd, off_t offset, int whence, off_t* position) = 0;
  virtual int Truncate(int fd, off_t size) = 0;
  virtual int Sync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Identify(int fd, HostIdentity* identity) = 0;
  // Missing is a result, not an error: ENOENT and ENOTDIR give 0 with HostKind::Missing.
  // Links are followed; one that leads nowhere is Other, not Missing.
  virtual int Stat(const std::string& path, HostKind* kind) = 0;
  virtual int List(const std::string& directory, std::vector<std::string>* names) = 0;
  // Fails with EEXIST when `to` exists.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Replaces `to` atomically when it exists.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Fails with EEXIST when `to` exists.
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // Makes the directory's entries durable.
  virtual int SyncDirectory(const std::string& directory) = 0;
  // The path with every symbolic link, "." and ".." resolved.
  virtual int Canonical(const std::string& path, std::string* canonical) = 0;
  // Takes an exclusive lock on the open file that other processes respect too and that
  // ends with the last descriptor of this open; never waits: EWOULDBLOCK while another
  // open holds it.
  virtual int Lock(int fd) = 0;
  // fchown; -1 leaves that one as it is.
  virtual int SetOwner(int fd, uid_t owner, gid_t group) = 0;
  virtual int SetMode(int fd, mode_t mode) = 0;
};

// The real host (POSIX calls).
HostFs& RealHostFs();
// The layer in use; RealHostFs() unless a test installed another.
HostFs& CurrentHostFs();
// nullptr goes back to the real host. Gives the layer that was in use.
HostFs* InstallHostFs(HostFs* layer);

class ScopedHostFs {
 public:
  explicit ScopedHostFs(HostFs& layer) : previous_(InstallHostFs(&layer)) {}
  ~ScopedHostFs() { InstallHostFs(previous_); }
  ScopedHostFs(const ScopedHostFs&) = delete;
  ScopedHostFs& operator=(const ScopedHostFs&) = delete;

 private:
  HostFs* previous_;
};

// Passes every operation to an inner layer, counting them, and fails the ones a test
// names. Operations are numbered from 1 since construction or the last Reset().
class FaultyFs final : public HostFs {
 public:
  enum class Repeat { Once, FromThenOn };

  explicit FaultyFs(HostFs& inner) : inner_(inner) {}

  // Operation `at` (and with FromThenOn every later one) fails with `error`, doing nothing.
  void FailAt(std::uint64_t at, int error, Repeat repeat = Repeat::Once);
  // Every operation of kind `op` fails with `error`, doing nothing; 0 lets them pass again.
  void FailEvery(HostOp op, int error);
  // The first write at or after operation `at` writes only half its bytes (rounded down)
  // and reports that; with FromThenOn every later write does the same.
  void ShortWriteAt(std::uint64_t at, Repeat repeat = Repeat::Once);
  // Called before each operation with its number and kind, before any fault applies.
  void OnOperation(std::function<void(std::uint64_t, HostOp)> observer);
  // Forgets the plan, the observer, the count and the log.
  void Reset();

  std::uint64_t Count() const { return count_; }
  // The kinds of the operations so far, in order.
  const std::vector<HostOp>& Log() const { return log_; }

  int Open(const std::string& path, int flags, mode_t mode, int* fd) override;
  int Read(int fd, void* buffer, std::size_t count, std::size_t* done) override;
  int Write(int fd, const void* buffer, std::size_t count, std::size_t* done) override;
  int Seek(int fd, off_t offset, int whence, off_t* position) override;
  int Truncate(int fd, off_t size) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Identify(int fd, HostIdentity* identity) override;
  int Stat(const std::string& path, HostKind* kind) override;
  int List(const std::string& directory, std::vector<std::string>* names) override;
  int Link(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int SyncDirectory(const std::string& directory) override;
  int Canonical(const std::string& path, std::string* canonical) override;
  int Lock(int fd) override;
  int SetOwner(int fd, uid_t owner, gid_t group) override;
  int SetMode(int fd, mode_t mode) override;

 private:
  // Counts the operation; gives the errno it must fail with, or 0.
  int Enter(HostOp op);

  HostFs& inner_;
  std::uint64_t count_ = 0;
  std::vector<HostOp> log_;
  std::function<void(std::uint64_t, HostOp)> observer_;
  std::uint64_t failAt_ = 0;
  int failError_ = 0;
  Repeat failRepeat_ = Repeat::Once;
  std::array<int, HostOpCount> failEvery_{};
  std::uint64_t shortAt_ = 0;
  Repeat shortRepeat_ = Repeat::Once;
  bool shortDone_ = false;
};

}  // namespace platform
