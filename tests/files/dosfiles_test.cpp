// The file calls of the base services: open actions, access and sharing modes, buffered
// reads, file pointer and size, the handle limit, moves, copies, deletion and the calls for
// replacing a file safely.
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
using filetest::Entries;
using filetest::InodeOf;
using filetest::ReadBytes;
using filetest::WriteHost;
using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;

// Both modes deny nothing, so tests that are not about sharing never refuse one another. A sharing
// mode has to be present in any case: the row "no sharing mode" below expects
// ERROR_INVALID_PARAMETER without one.
constexpr ULONG DenyNoneRead = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
constexpr ULONG DenyNoneReadWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;

// Wraps DosOpen with the arguments that stay the same here: initial size 0, so a created or
// replaced file starts empty, normal attributes, and OPEN_FLAGS_FAIL_ON_ERROR added to every mode.
APIRET Open(const char* name, HFILE* file, ULONG openFlags, ULONG openMode,
            ULONG* action = nullptr) {
  ULONG ignored = 0;
  return DosOpen(name, file, action != nullptr ? action : &ignored, 0, FILE_NORMAL, openFlags,
                 openMode | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
}

using FilesTest = DriveTest;

// The action is compared only in rows that expect NO_ERROR, so the 0 in the failing rows is just a
// filler.
struct OpenCase {
  const char* what;
  bool exists;
  ULONG openFlags;
  ULONG openMode;
  APIRET rc;
  ULONG action;
  const char* after;  // the file's content afterwards; nullptr: it does not exist
};

TEST_F(FilesTest, OpenActions) {
  // Each constant pairs an answer for an existing file with one for a missing file. A row then
  // picks the half that applies through its exists field.
  constexpr ULONG OpenOrFail = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
  constexpr ULONG CreateOrFail = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
  constexpr ULONG ReplaceOrCreate = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
  constexpr ULONG OpenOrCreate = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
  const OpenCase rows[] = {
      {"open an existing file", true, OpenOrFail, DenyNoneRead, 0, FILE_EXISTED, "old"},
      {"open a missing file", false, OpenOrFail, DenyNoneRead, ERROR_FILE_NOT_FOUND, 0, nullptr},
      {"create a new file", false, CreateOrFail, DenyNoneReadWrite, 0, FILE_CREATED, ""},
      {"create over an existing file", true, CreateOrFail, DenyNoneReadWrite, ERROR_FILE_EXISTS,
       0, "old"},
      {"replace an existing file", true, ReplaceOrCreate, DenyNoneReadWrite, 0, FILE_TRUNCATED,
       ""},
      {"replace-or-create a missing file", false, ReplaceOrCreate, DenyNoneReadWrite, 0,
       FILE_CREATED, ""},
      {"open-or-create an existing file", true, OpenOrCreate, DenyNoneReadWrite, 0, FILE_EXISTED,
       "old"},
      {"fail in both cases", true, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
       DenyNoneRead, ERROR_INVALID_PARAMETER, 0, "old"},
      {"no sharing mode", true, OpenOrFail, OPEN_ACCESS_READONLY, ERROR_INVALID_PARAMETER, 0,
       "old"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto path = C() / "F.TXT";
    // Whatever the last row left goes first, so a row with exists false really meets no file.
    // Removing a file that is not there is no error.
    std::filesystem::remove(path);
    if (row.exists) WriteHost(path, "old");
    HFILE file = 0;
    ULONG action = 0;
    // A wrong code ends the whole test here, not just this row, because nothing after it could
    // trust the handle.
    ASSERT_EQ(Open("C:\\F.TXT", &file, row.openFlags, row.openMode, &action), row.rc);
    if (row.rc == NO_ERROR) {
      EXPECT_EQ(action, row.action);
      EXPECT_EQ(DosClose(file), NO_ERROR);
    }
    // Checked for refused opens too: a failed open of a missing file must not create it, and a
    // refused create must leave "old" in place.
    EXPECT_EQ(std::filesystem::exists(path), row.after != nullptr);
    if (row.after != nullptr) {
      EXPECT_EQ(ReadBytes(path), row.after);
    }
  }
}

TEST_F(FilesTest, RefusesDirectoriesAndWrongAccess) {
  std::filesystem::create_directories(C() / "DIR");
  HFILE file = 0;
  EXPECT_EQ(Open("C:\\DIR", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneRead), ERROR_ACCESS_DENIED);

  WriteHost(C() / "F", "data");
  ULONG done = 0;
  char byte = 0;
  ASSERT_EQ(Open("C:\\F", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneRead), NO_ERROR);
  // The handle itself has to refuse by its access mode. The content check further down shows that
  // the "x" never reached the file.
  EXPECT_EQ(DosWrite(file, "x", 1, &done), ERROR_ACCESS_DENIED);
  DosClose(file);
  ASSERT_EQ(Open("C:\\F", &file, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY),
            NO_ERROR);
  EXPECT_EQ(DosRead(file, &byte, 1, &done), ERROR_ACCESS_DENIED);
  DosClose(file);
  EXPECT_EQ(ReadBytes(C() / "F"), "data");
  // The variable still holds the number of the handle closed above. No open came in between, so
  // the number cannot belong to another file, and both calls must see it as invalid.
  EXPECT_EQ(DosClose(file), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(file, &byte, 1, &done), ERROR_INVALID_HANDLE);
}

// The first open always uses C:\SHARED. Only the second one has its own name and open flags, so a
// row can reach the same file by another spelling or try to replace it.
struct ShareCase {
  const char* what;
  ULONG firstMode;
  const char* secondName;
  ULONG secondFlags;
  ULONG secondMode;
  APIRET rc;
};

// The path must be the host file behind C:\SHARED, since the first open uses that name. The
// default argument is evaluated where the helper is called, so the trace names the caller's line.
// A failed ASSERT leaves only this helper, and the remaining rows still run.
void CheckShare(const ShareCase& row, const std::filesystem::path& path,
                std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << row.what);
  WriteHost(path, "content");
  HFILE first = 0;
  HFILE second = 0;
  ASSERT_EQ(Open("C:\\SHARED", &first, OPEN_ACTION_OPEN_IF_EXISTS, row.firstMode), NO_ERROR);
  EXPECT_EQ(Open(row.secondName, &second, row.secondFlags, row.secondMode), row.rc);
  if (row.rc == NO_ERROR) DosClose(second);
  DosClose(first);
  // This catches a replace that truncates before it looks at the sharing modes: the open would be
  // refused, yet the content would already be gone.
  if (row.rc != NO_ERROR) {
    EXPECT_EQ(ReadBytes(path), "content") << "a refused open changes nothing";
  }
}

TEST_F(FilesTest, SharingModesAmongHandles) {
  constexpr ULONG Existing = OPEN_ACTION_OPEN_IF_EXISTS;
  // Sharing is tested in both directions. In the first row the deny mode of the open handle meets
  // the access the newcomer wants; in the third the newcomer's deny mode meets the write access
  // already held.
  const ShareCase rows[] = {
      {"deny-write refuses a writer", OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READWRITE, "C:\\SHARED",
       Existing, DenyNoneReadWrite, ERROR_SHARING_VIOLATION},
      {"deny-write lets a reader in", OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READWRITE, "C:\\SHARED",
       Existing, DenyNoneRead, NO_ERROR},
      {"a newcomer denying writes meets a writer", DenyNoneReadWrite, "C:\\SHARED", Existing,
       OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, ERROR_SHARING_VIOLATION},
      {"deny-read-write refuses a reader", OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READONLY,
       "C:\\SHARED", Existing, DenyNoneRead, ERROR_SHARING_VIOLATION},
      {"deny-read refuses a reader", OPEN_SHARE_DENYREAD | OPEN_ACCESS_READONLY, "C:\\SHARED",
       Existing, DenyNoneRead, ERROR_SHARING_VIOLATION},
      {"deny-none on both sides", DenyNoneReadWrite, "C:\\SHARED", Existing, DenyNoneReadWrite,
       NO_ERROR},
      {"the same file under another spelling", OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY,
       "c:\\shared", Existing, DenyNoneReadWrite, ERROR_SHARING_VIOLATION},
      {"a refused replace does not truncate", OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY,
       "C:\\SHARED", OPEN_ACTION_REPLACE_IF_EXISTS, DenyNoneReadWrite, ERROR_SHARING_VIOLATION},
  };
  for (const auto& row : rows) CheckShare(row, C() / "SHARED");

  // These are the modes of the "deny-read-write refuses a reader" row, but the first handle is
  // closed before the second open, which must now succeed. The file is still there from the last
  // row.
  HFILE first = 0;
  HFILE second = 0;
  ASSERT_EQ(Open("C:\\SHARED", &first, Existing, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READONLY),
            NO_ERROR);
  DosClose(first);
  EXPECT_EQ(Open("C:\\SHARED", &second, Existing, DenyNoneRead), NO_ERROR) << "closed handles share";
  DosClose(second);
}

TEST_F(FilesTest, ByteReadsComeFromTheHandleBuffer) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += static_cast<char>('a' + i % 26);
  WriteHost(C() / "BIG", content);
  // With no failure planned the layer passes everything on to the real host and serves only as a
  // log of the operations. It is put in place before the open so that the log covers the handle's
  // whole life.
  FaultyFs counting(RealHostFs());
  ScopedHostFs use(counting);
  HFILE file = 0;
  ASSERT_EQ(Open("C:\\BIG", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneRead), NO_ERROR);
  std::string read;
  char byte = 0;
  // At the end of the file a read succeeds with a count of 0, so the loop needs the count as well
  // as the return code to stop.
  ULONG got = 0;
  while (DosRead(file, &byte, 1, &got) == NO_ERROR && got == 1) read += byte;
  DosClose(file);
  EXPECT_EQ(read, content);
  const auto hostReads = std::count(counting.Log().begin(), counting.Log().end(), HostOp::Read);
  // 10000 / 4096 is 2, so at most 4 host reads may serve the 10000 single-byte reads. Pieces of
  // 4096 bytes need three (4096, 4096, 1808), which leaves one to find the end.
  EXPECT_LE(hostReads, 10000 / 4096 + 2);
}

TEST_F(FilesTest, WritesAfterReadsLandAtTheCallersPosition) {
  WriteHost(C() / "F", "abcdef");
  HFILE file = 0;
  ASSERT_EQ(Open("C:\\F", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneReadWrite), NO_ERROR);
  char two[2];
  ULONG done = 0;
  ASSERT_EQ(DosRead(file, two, 2, &done), NO_ERROR);
  // The caller stands at 2, even if the host file was read further ahead. "XY" must replace "cd";
  // written at the host's own position after a full read ahead, it would land behind "f".
  ASSERT_EQ(DosWrite(file, "XY", 2, &done), NO_ERROR);
  // Asks for 8 bytes where only 2 are left, so done must come back as 2. Getting "ef" also shows
  // that the read goes on behind the written bytes and not from older buffered ones.
  char rest[8] = {};
  ASSERT_EQ(DosRead(file, rest, sizeof rest, &done), NO_ERROR);
  EXPECT_EQ(std::string(rest, done), "ef");
  DosClose(file);
  EXPECT_EQ(ReadBytes(C() / "F"), "abXYef");
}

TEST_F(FilesTest, FilePointerAndSize) {
  WriteHost(C() / "F", "abcdef");
  HFILE file = 0;
  ASSERT_EQ(Open("C:\\F", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneReadWrite), NO_ERROR);
  char byte = 0;
  ULONG done = 0;
  LONGLONG position = -1;
  ASSERT_EQ(DosRead(file, &byte, 1, &done), NO_ERROR);
  // Moving by 0 from the current position changes nothing and just reports where the pointer is.
  EXPECT_EQ(DosSetFilePtrL(file, 0, FILE_CURRENT, &position), NO_ERROR);
  EXPECT_EQ(position, 1) << "the position counts what was given out, not what was read ahead";
  // Two back from the end of 6 bytes is position 4, where 'e' lies. The read that follows must
  // deliver that byte and not the 'b' that came next before the move.
  EXPECT_EQ(DosSetFilePtrL(file, -2, FILE_END, &position), NO_ERROR);
  EXPECT_EQ(position, 4);
  ASSERT_EQ(DosRead(file, &byte, 1, &done), NO_ERROR);
  EXPECT_EQ(byte, 'e');
  EXPECT_EQ(DosSetFilePtrL(file, -1, FILE_BEGIN, &position), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetFilePtrL(file, 0, 7, &position), ERROR_INVALID_PARAMETER);

  // The pointer stands at 5, behind the new end. The host file is read while the handle is still
  // open, so the new size must be there without waiting for the close.
  EXPECT_EQ(DosSetFileSizeL(file, 3), NO_ERROR);
  EXPECT_EQ(ReadBytes(C() / "F"), "abc");
  EXPECT_EQ(DosSetFileSizeL(file, -1), ERROR_INVALID_PARAMETER);
  DosClose(file);
}

TEST_F(FilesTest, HandleLimitStopsOpensUntilRaised) {
  WriteHost(C() / "F", "x");
  // A change of 0 leaves the limit alone and only asks for its present value.
  LONG none = 0;
  ULONG limit = 0;
  ASSERT_EQ(DosSetRelMaxFH(&none, &limit), NO_ERROR);
  std::vector<HFILE> files;
  APIRET rc = NO_ERROR;
  // The size test bounds the loop to limit + 1 opens. If nothing ever refused, rc would still be
  // NO_ERROR afterwards and the check below would fail instead of the loop running on.
  while (files.size() <= limit) {
    HFILE file = 0;
    rc = Open("C:\\F", &file, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneRead);
    if (rc != NO_ERROR) break;
    files.push_back(file);
  }
  EXPECT_EQ(rc, ERROR_TOO_MANY_OPEN_FILES);
  // Strictly fewer, because handles that this test did not open count against the limit too.
  EXPECT_LT(files.size(), limit);
  LONG more = 32;
  ULONG raised = 0;
  ASSERT_EQ(DosSetRelMaxFH(&more, &raised), NO_ERROR);
  EXPECT_EQ(raised, limit + 32);
  HFILE extra = 0;
  EXPECT_EQ(Open("C:\\F", &extra, OPEN_ACTION_OPEN_IF_EXISTS, DenyNoneRead), NO_ERROR);
  files.push_back(extra);
  for (HFILE file : files) DosClose(file);
}

// The names in inC are compared with the sorted result of Entries, so they must be in byte order,
// capitals before small letters: "A" comes before "b".
struct MoveCase {
  const char* what;
  std::vector<std::string> files;  // under the scratch root, each holding its own name
  const char* source;
  const char* target;
  APIRET rc;
  std::vector<std::string> inC;  // the entries of drive C afterwards
};

TEST_F(FilesTest, MoveRenamesButNeverReplaces) {
  // In the letter-case row the target name already finds a file, namely the source itself. That
  // must not count as an existing target, or such a rename could never work.
  const MoveCase rows[] = {
      {"plain rename", {"c/A"}, "C:\\A", "C:\\B", 0, {"B"}},
      {"target exists", {"c/A", "c/B"}, "C:\\A", "C:\\B", ERROR_ACCESS_DENIED, {"A", "B"}},
      {"target exists in another case", {"c/A", "c/b"}, "C:\\A", "C:\\B", ERROR_ACCESS_DENIED,
       {"A", "b"}},
      {"only the letter case changes", {"c/readme"}, "C:\\README", "C:\\ReadMe", 0, {"ReadMe"}},
      {"missing source", {}, "C:\\A", "C:\\B", ERROR_FILE_NOT_FOUND, {}},
      {"another drive", {"c/A"}, "C:\\A", "D:\\A", ERROR_NOT_SAME_DEVICE, {"A"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(C());
    std::filesystem::create_directories(C());
    // Each file holds its own path, such as "c/A", so after a refused move the contents show
    // whether one file was written over another.
    for (const auto& file : row.files) WriteHost(Root() / file, file);
    EXPECT_EQ(DosMove(row.source, row.target), row.rc);
    EXPECT_EQ(Entries(C()), row.inC);
    if (row.rc == NO_ERROR) continue;
    for (const auto& file : row.files) {
      EXPECT_EQ(ReadBytes(Root() / file), file) << "contents untouched";
    }
  }
}

TEST_F(FilesTest, CopyNeverReplacesAndLeavesNoPartialTarget) {
  // Large enough that the copy needs more than one write, which the failure planned below depends
  // on.
  WriteHost(C() / "SRC", std::string(100000, 's'));
  WriteHost(D() / "OLD", "old");
  EXPECT_EQ(DosCopy("C:\\SRC", "D:\\old", 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadBytes(D() / "OLD"), "old");
  // No file D:\NEW exists, so this refusal is due to the option value and not to the target.
  EXPECT_EQ(DosCopy("C:\\SRC", "D:\\NEW", 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCopy("C:\\MISSING", "D:\\NEW", 0), ERROR_FILE_NOT_FOUND);

  FaultyFs faulty(RealHostFs());
  {
    ScopedHostFs use(faulty);
    ASSERT_EQ(DosCopy("C:\\SRC", "D:\\COPY", 0), NO_ERROR);
  }
  EXPECT_EQ(ReadBytes(D() / "COPY"), ReadBytes(C() / "SRC"));
  EXPECT_NE(filetest::FirstOf(faulty.Log(), HostOp::Sync), 0u) << "the copy reaches the disk";

  // Finds the number of the second write in the log of the good copy, counted from 1 as FailAt
  // expects: Open, Write, Write would give 3. By then the first write has put data in the target,
  // so there is something partial to clean up.
  const auto secondWrite = [&] {
    int writes = 0;
    for (std::size_t i = 0; i < faulty.Log().size(); ++i)
      if (faulty.Log()[i] == HostOp::Write && ++writes == 2) return i + 1;
    return std::size_t{0};
  }();
  ASSERT_NE(secondWrite, 0u);
  // Restarts the count, so that a number taken from the first copy names the same step of the
  // second. It also drops planned failures and therefore has to come before FailAt.
  faulty.Reset();
  faulty.FailAt(secondWrite, ENOSPC);
  {
    ScopedHostFs use(faulty);
    EXPECT_EQ(DosCopy("C:\\SRC", "D:\\PART", 0), ERROR_DISK_FULL);
  }
  EXPECT_FALSE(std::filesystem::exists(D() / "PART"));
}

TEST_F(FilesTest, DeleteFindsNamesRegardlessOfCase) {
  WriteHost(C() / "Old.Txt", "x");
  std::filesystem::create_directories(C() / "DIR");
  EXPECT_EQ(DosDelete("C:\\OLD.TXT"), NO_ERROR);
  EXPECT_FALSE(std::filesystem::exists(C() / "Old.Txt"));
  EXPECT_EQ(DosDelete("C:\\OLD.TXT"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete("C:\\DIR"), ERROR_ACCESS_DENIED);
  // The fixture maps only C and D, so Q is no drive at all, which is told apart from a missing
  // file.
  EXPECT_EQ(DosDelete("Q:\\X"), ERROR_INVALID_DRIVE);
}

TEST_F(FilesTest, LinkKeepsTheFileUnderASecondName) {
  WriteHost(C() / "A", "a");
  WriteHost(C() / "TAKEN", "t");
  ASSERT_EQ(DosLinkFile("C:\\A", "C:\\B"), NO_ERROR);
  // Equal inode numbers prove a second name for one file; a copy would have the same bytes but an
  // inode of its own.
  EXPECT_EQ(InodeOf(C() / "A"), InodeOf(C() / "B"));
  EXPECT_EQ(DosLinkFile("C:\\A", "C:\\taken"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadBytes(C() / "TAKEN"), "t");

  FaultyFs faulty(RealHostFs());
  // EPERM is what Linux gives for a link on a file system without hard links. Failing by kind
  // avoids having to know which operation in the call is the link.
  faulty.FailEvery(HostOp::Link, EPERM);
  ScopedHostFs use(faulty);
  EXPECT_EQ(DosLinkFile("C:\\A", "C:\\C"), ERROR_NOT_SUPPORTED)
      << "a drive that cannot hold links says so, so the caller can copy";
}

TEST_F(FilesTest, ReplaceSwapsTheTargetAndSyncDirectoryNeedsADirectory) {
  WriteHost(C() / "NEW", "new");
  WriteHost(C() / "config.sys", "old");
  ASSERT_EQ(DosReplaceFile("C:\\NEW", "C:\\CONFIG.SYS"), NO_ERROR);
  // The replaced file keeps the spelling it had on the host, not the capitals of the call, and the
  // source name is gone. That is why the next replace from C:\NEW finds no file.
  EXPECT_EQ(Entries(C()), std::vector<std::string>{"config.sys"});
  EXPECT_EQ(ReadBytes(C() / "config.sys"), "new");
  EXPECT_EQ(DosReplaceFile("C:\\NEW", "C:\\X"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosReplaceFile("C:\\config.sys", "D:\\X"), ERROR_NOT_SAME_DEVICE);

  EXPECT_EQ(DosSyncDirectory("C:\\"), NO_ERROR);
  EXPECT_EQ(DosSyncDirectory("C:\\CONFIG.SYS"), ERROR_PATH_NOT_FOUND);
}

}  // namespace
