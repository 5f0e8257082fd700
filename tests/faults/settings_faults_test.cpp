// The settings library when a file operation fails: each operation of a put, of a change of
// an existing value and of creating a file fails in turn, once or from then on, with each
// error and with short writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/hostfs.h"
#include "platform/inidata/inidata.h"
#include "tests/common/settings.h"
#include "tests/inidata/scratch.h"

namespace {

using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;

constexpr char App[] = "Faults";
constexpr char Absent[] = "<absent>";

// The stored bytes of an entry, or Absent.
std::string Get(HINI ini, const std::string& key) {
  return testsupport::StoredBytes(ini, App, key).value_or(Absent);
}

bool PutBytes(HINI ini, const std::string& key, const std::string& bytes) {
  return INIData_INIPut(ini, App, key.c_str(), bytes.data(), bytes.size());
}

struct Earlier {
  std::string key, value;
};

// Small values and values that span several database pages.
std::vector<Earlier> EarlierValues() {
  std::vector<Earlier> values;
  for (int i = 0; i < 12; ++i)
    values.push_back({"k" + std::to_string(i),
                      std::string(i % 3 == 0 ? 5000 : 40, static_cast<char>('a' + i))});
  return values;
}

enum class How { Text, Bytes, CreateThenBytes };

// One settings job as the program does it: open (or create), one put, close.
struct Job {
  const char* name;
  How how;
  std::string key;
  std::string value;   // the text, or the bytes
  std::string before;  // the stored bytes before the job, or Absent

  bool FreshFile() const { return how == How::CreateThenBytes; }
  std::string Stored() const { return how == How::Text ? value + '\0' : value; }

  bool Run(const std::string& file) const {
    HINI ini = FreshFile() ? INIData_CreateINIFile(file.c_str())
                           : INIData_OpenINIFile(file.c_str());
    const bool put = how == How::Text
                         ? INIData_INIPutString(ini, App, key.c_str(), value.c_str(),
                                                value.size() + 1)
                         : PutBytes(ini, key, value);
    INIData_CloseINIFile(ini);
    return put;
  }
};

std::vector<Job> Jobs() {
  const auto earlier = EarlierValues();
  return {
      {"a new text", How::Text, "new", "HH:MM:SS", Absent},
      {"a value of several pages replaced by a longer one", How::Bytes, earlier[0].key,
       std::string(9000, 'Z'), earlier[0].value},
      {"the first value of a file being created", How::CreateThenBytes, "new",
       std::string(3000, 'N'), Absent},
  };
}

// The real host without waiting for the disk: syncs are still operations that can fail, but
// a walk of over a thousand runs does not spend its time in them.
class UnsyncedFs final : public platform::HostFs {
 public:
  int Open(const std::string& path, int flags, mode_t mode, int* fd) override {
    return real_.Open(path, flags, mode, fd);
  }
  int Read(int fd, void* buffer, std::size_t count, std::size_t* done) override {
    return real_.Read(fd, buffer, count, done);
  }
  int Write(int fd, const void* buffer, std::size_t count, std::size_t* done) override {
    return real_.Write(fd, buffer, count, done);
  }
  int Seek(int fd, off_t offset, int whence, off_t* position) override {
    return real_.Seek(fd, offset, whence, position);
  }
  int Truncate(int fd, off_t size) override { return real_.Truncate(fd, size); }
  int Sync(int) override { return 0; }
  int Close(int fd) override { return real_.Close(fd); }
  int Identify(int fd, platform::HostIdentity* identity) override {
    return real_.Identify(fd, identity);
  }
  int Stat(const std::string& path, platform::HostKind* kind) override {
    return real_.Stat(path, kind);
  }
  int List(const std::string& directory, std::vector<std::string>* names) override {
    return real_.List(directory, names);
  }
  int Link(const std::string& from, const std::string& to) override {
    return real_.Link(from, to);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return real_.Rename(from, to);
  }
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    return real_.RenameNoReplace(from, to);
  }
  int Unlink(const std::string& path) override { return real_.Unlink(path); }
  int SyncDirectory(const std::string&) override { return 0; }
  int Canonical(const std::string& path, std::string* canonical) override {
    return real_.Canonical(path, canonical);
  }
  int Lock(int fd) override { return real_.Lock(fd); }
  int SetOwner(int fd, uid_t owner, gid_t group) override {
    return real_.SetOwner(fd, owner, group);
  }
  int SetMode(int fd, mode_t mode) override { return real_.SetMode(fd, mode); }

 private:
  platform::HostFs& real_ = RealHostFs();
};

bool WritesOrSyncs(HostOp op) { return op == HostOp::Write || op == HostOp::Sync; }

class SettingsFaults : public ::testing::Test {
 protected:
  SettingsFaults() {
    HINI ini = INIData_CreateINIFile(file_.c_str());
    for (const auto& [key, value] : EarlierValues()) PutBytes(ini, key, value);
    INIData_CloseINIFile(ini);
    template_ = ReadBytes(file_);
  }

  // The directory as it was before the job: only the settings file, with the earlier values.
  void Restore(const Job& job) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      std::filesystem::remove(entry.path());
    if (!job.FreshFile()) WriteBytes(file_, template_);
  }

  bool RunThrough(const Job& job, platform::HostFs& layer) {
    Restore(job);
    ScopedHostFs use(layer);
    return job.Run(file_);
  }

  // Without faults: the file opens with every earlier value, the job's value is old or new
  // (new when the job said it was done), and the file takes the next put and leaves no
  // journal.
  void Check(const Job& job, bool done, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line());
    ScopedHostFs use(host_);
    if (job.FreshFile() && !std::filesystem::exists(file_)) {
      EXPECT_FALSE(done) << "a put reported done into a file that was never made";
    } else {
      HINI ini = INIData_OpenINIFile(file_.c_str());
      ASSERT_TRUE(INIData_INIValid(ini)) << "the settings file opens";
      int damaged = 0;
      if (!job.FreshFile())
        for (const auto& [key, value] : EarlierValues())
          if (key != job.key && Get(ini, key) != value) ++damaged;
      EXPECT_EQ(damaged, 0) << "earlier values intact";
      const std::string now = Get(ini, job.key);
      if (done) {
        EXPECT_EQ(now, job.Stored()) << "a put reported done is there";
      } else {
        EXPECT_TRUE(now == job.before || now == job.Stored())
            << "a failed put happened fully or not at all (" << now.size() << " bytes)";
      }
      INIData_CloseINIFile(ini);
    }
    EXPECT_TRUE(job.Run(file_)) << "the next run works";
    EXPECT_FALSE(std::filesystem::exists(file_ + "-journal")) << "no journal is left";
  }

  // Fails every operation of the job in turn, in every way; gives how many runs it made.
  int Walk(const Job& job) {
    FaultyFs counting(host_);
    const bool done = RunThrough(job, counting);
    EXPECT_TRUE(done) << "the job works without faults";
    Check(job, done);
    const std::vector<HostOp> log = counting.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), HostOp::Sync), log.end())
        << "the put goes through the host file layer";
    int runs = 0;
    for (std::uint64_t n = 1; n <= log.size(); ++n) {
      const HostOp op = log[n - 1];
      for (const auto repeat : {FaultyFs::Repeat::Once, FaultyFs::Repeat::FromThenOn}) {
        const bool once = repeat == FaultyFs::Repeat::Once;
        for (const int error : {EIO, ENOSPC, EACCES}) {
          SCOPED_TRACE(testing::Message() << "operation " << n << " (" << HostOpName(op)
                                          << ") fails with " << error << (once ? " once" : ""));
          FaultyFs faulty(host_);
          faulty.FailAt(n, error, repeat);
          const bool result = RunThrough(job, faulty);
          if (WritesOrSyncs(op)) {
            EXPECT_FALSE(result) << "a failed write or sync is never ignored";
          }
          Check(job, result);
          ++runs;
        }
        if (op == HostOp::Write) {
          SCOPED_TRACE(testing::Message() << "operation " << n << " writes short"
                                          << (once ? " once" : " from then on"));
          FaultyFs faulty(host_);
          faulty.ShortWriteAt(n, repeat);
          const bool result = RunThrough(job, faulty);
          EXPECT_EQ(result, once) << "the rest of a short write is written; a disk that only "
                                     "ever takes half is full";
          Check(job, result);
          ++runs;
        }
      }
    }
    RecordProperty(std::string("operations of ") + job.name, static_cast<int>(log.size()));
    return runs;
  }

  UnsyncedFs host_;
  ScratchDir dir_;
  std::string file_ = dir_.File("Velmora.INI");
  std::string template_;
};

TEST_F(SettingsFaults, EveryFailingOperationKeepsEveryValue) {
  for (const Job& job : Jobs()) {
    SCOPED_TRACE(job.name);
    const int runs = Walk(job);
    EXPECT_GT(runs, 0);
    RecordProperty(std::string("fault runs of ") + job.name, runs);
  }
}

}  // namespace
