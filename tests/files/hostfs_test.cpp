// The fault-injecting host layer: which operations fail, for how long, how short writes
// behave, and how the failures reach the base services' return codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostfs.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::ReadBytes;
using platform::CurrentHostFs;
using platform::FaultyFs;
using platform::HostKind;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;

using HostFsTest = DriveTest;

// C:\F made new or emptied, open for reading and writing.
APIRET CreateForWriting(HFILE& file) {
  ULONG action = 0;
  return DosOpen("C:\\F", &file, &action, 0, FILE_NORMAL,
                 OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

// The position counts from 1, and results needs exactly five entries to match the loop below.
struct PlanCase {
  const char* what;
  std::uint64_t at;
  FaultyFs::Repeat repeat;
  std::vector<int> results;  // of five operations in a row
};

TEST_F(HostFsTest, FailsTheNamedOperationOnceOrFromThenOn) {
  const PlanCase rows[] = {
      {"once", 2, FaultyFs::Repeat::Once, {0, EIO, 0, 0, 0}},
      {"from then on", 3, FaultyFs::Repeat::FromThenOn, {0, 0, EIO, EIO, EIO}},
      {"the first operation", 1, FaultyFs::Repeat::Once, {EIO, 0, 0, 0, 0}},
      {"beyond the job", 9, FaultyFs::Repeat::Once, {0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row has a layer of its own, so its count starts afresh and no plan carries over from
    // the row before.
    FaultyFs faulty(RealHostFs());
    faulty.FailAt(row.at, EIO, row.repeat);
    std::vector<int> results;
    HostKind kind;
    // The layer is called directly, without a base service in between, so each pass is exactly one
    // operation and the index in results plus 1 is its number.
    for (int i = 0; i < 5; ++i) results.push_back(faulty.Stat(Root().string(), &kind));
    EXPECT_EQ(results, row.results);
    // Failed operations are counted as well, so a failure does not shift the numbers of those
    // after it.
    EXPECT_EQ(faulty.Count(), 5u);
  }
}

TEST_F(HostFsTest, FailsEveryOperationOfANamedKindUntilToldOtherwise) {
  FaultyFs faulty(RealHostFs());
  faulty.FailEvery(HostOp::Stat, EACCES);
  HostKind kind;
  std::string canonical;
  EXPECT_EQ(faulty.Stat(Root().string(), &kind), EACCES);
  EXPECT_EQ(faulty.Canonical(Root().string(), &canonical), 0) << "other kinds pass";
  EXPECT_EQ(faulty.Stat(Root().string(), &kind), EACCES) << "and again";
  // An error of 0 lifts the failure for this kind.
  faulty.FailEvery(HostOp::Stat, 0);
  EXPECT_EQ(faulty.Stat(Root().string(), &kind), 0);
  faulty.FailEvery(HostOp::Stat, EIO);
  faulty.Reset();
  EXPECT_EQ(faulty.Stat(Root().string(), &kind), 0) << "a reset forgets it";
  // Only the call after the reset is counted, so the reset starts the numbering again too.
  EXPECT_EQ(faulty.Count(), 1u);
}

TEST_F(HostFsTest, CountsAndLogsEveryOperationOfAJob) {
  FaultyFs faulty(RealHostFs());
  std::vector<std::uint64_t> seen;
  // The callback collects the running numbers. Comparing them with the log and the count
  // afterwards shows that it was called once for each operation, the last included.
  faulty.OnOperation([&](std::uint64_t number, HostOp) { seen.push_back(number); });
  {
    ScopedHostFs use(faulty);
    EXPECT_EQ(&CurrentHostFs(), &faulty);
    HFILE file = 0;
    ULONG action = 0;
    ULONG done = 0;
    ASSERT_EQ(DosOpen("C:\\NEW", &file, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr),
              NO_ERROR);
    ASSERT_EQ(DosWrite(file, "abc", 3, &done), NO_ERROR);
    ASSERT_EQ(DosClose(file), NO_ERROR);
  }
  EXPECT_EQ(&CurrentHostFs(), &RealHostFs()) << "the scope puts the real host back";
  const auto& log = faulty.Log();
  // At least an open, a write and a close must have reached the host.
  ASSERT_GE(log.size(), 3u);
  EXPECT_LT(filetest::FirstOf(log, HostOp::Open), filetest::FirstOf(log, HostOp::Write));
  EXPECT_EQ(log.back(), HostOp::Close);
  EXPECT_EQ(seen.size(), log.size());
  EXPECT_EQ(seen.back(), faulty.Count());
}

struct CodeCase {
  const char* what;
  int error;
  APIRET rc;
};

TEST_F(HostFsTest, WriteFailuresBecomeReturnCodes) {
  const CodeCase rows[] = {
      {"disk full", ENOSPC, ERROR_DISK_FULL},
      {"input-output error", EIO, ERROR_WRITE_FAULT},
      {"permission", EACCES, ERROR_ACCESS_DENIED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FaultyFs faulty(RealHostFs());
    ScopedHostFs use(faulty);
    HFILE file = 0;
    ASSERT_EQ(CreateForWriting(file), NO_ERROR);
    // The file is created first and the failure is then set for the very next operation, which has
    // to be the host write that DosWrite makes. A plan made before the open would hit the open
    // instead.
    faulty.FailAt(faulty.Count() + 1, row.error);
    // Starts at a value that no result could have, so the 0 below proves that the failed write set
    // it.
    ULONG done = 99;
    EXPECT_EQ(DosWrite(file, "abc", 3, &done), row.rc);
    EXPECT_EQ(done, 0u);
    // The earlier plan was used up by the write, so the close needs a new one. Its exact code is
    // left open; what matters is that the error is reported and that the second close finds no
    // handle.
    faulty.FailAt(faulty.Count() + 1, row.error);
    EXPECT_NE(DosClose(file), NO_ERROR) << "a failed close is reported";
    EXPECT_EQ(DosClose(file), ERROR_INVALID_HANDLE) << "and the handle is gone all the same";
  }
}

TEST_F(HostFsTest, ShortWritesAreCompletedOrReported) {
  const std::string text(1000, 'w');
  for (const auto repeat : {FaultyFs::Repeat::Once, FaultyFs::Repeat::FromThenOn}) {
    const bool once = repeat == FaultyFs::Repeat::Once;
    SCOPED_TRACE(once ? "once" : "from then on");
    FaultyFs faulty(RealHostFs());
    ScopedHostFs use(faulty);
    HFILE file = 0;
    ASSERT_EQ(CreateForWriting(file), NO_ERROR);
    // Planned after the file was created, so the next operation is the first host write of the
    // 1000 bytes.
    faulty.ShortWriteAt(faulty.Count() + 1, repeat);
    ULONG done = 0;
    const APIRET rc = DosWrite(file, text.data(), static_cast<ULONG>(text.size()), &done);
    DosClose(file);
    if (once) {
      EXPECT_EQ(rc, NO_ERROR) << "the rest is written after a short write";
      EXPECT_EQ(done, text.size());
    } else {
      EXPECT_EQ(rc, ERROR_WRITE_FAULT) << "a write that stops making progress is an error";
      EXPECT_LT(done, text.size());
    }
    // Holds in both cases: the count given to the caller must match what is really in the file,
    // also when the write stopped part of the way.
    EXPECT_EQ(ReadBytes(C() / "F"), text.substr(0, done));
  }
}

}  // namespace
