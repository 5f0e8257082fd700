// The support file operations: the line reader, opens that give InvalidHandle, CR LF
// writing, moves across drives, the program's directory and the start-up probe.
#include "support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostfs.h"
#include "tests/common/platform_hooks.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::InodeOf;
using filetest::ReadBytes;
using filetest::WriteHost;
using platform::FaultyFs;
using platform::HostOp;
using platform::RealHostFs;
using platform::ScopedHostFs;
using testsupport::ScopedEnv;

// What ReadLine gives at the end of the file, as a string of one character, so a row can list it
// like any other line.
const std::string Marker(1, EndOfFileMarker);

struct LineCase {
  const char* what;
  std::string bytes;
  std::size_t capacity;
  std::vector<std::string> lines;  // what successive calls give; a line of `capacity`
                                   // characters must come without a NUL
};

class ReadLineTest : public DriveTest {
 protected:
  // Writes the row's bytes to a file and calls ReadLine once for each expected line on the same
  // handle. A row that ends in two Markers therefore also checks that reading on past the end
  // keeps giving the marker.
  void Check(const LineCase& row, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << row.what);
    WriteHost(C() / "LINES.TXT", row.bytes);
    const HFILE file = OpenOldFile("C:\\LINES.TXT", false);
    ASSERT_NE(file, InvalidHandle);
    for (const auto& expected : row.lines) {
      // One guard byte past the capacity shows any write beyond it.
      std::vector<char> buffer(row.capacity + 1, '#');
      // The span leaves the guard byte out, so ReadLine is told only of the real capacity.
      ReadLine(file, std::span<char>(buffer.data(), row.capacity));
      EXPECT_EQ(buffer[row.capacity], '#');
      // A line that fills the buffer leaves no room for a NUL, so it is compared by length: "abcd"
      // in 4 bytes. Reading it as a C string would run past the end.
      if (expected.size() == row.capacity) {
        EXPECT_EQ(std::string(buffer.data(), row.capacity), expected);
      } else {
        // Stops a row whose expected line is longer than its capacity before the buffer is read
        // past its end.
        ASSERT_LT(expected.size(), row.capacity);
        EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
        EXPECT_EQ(buffer[expected.size()], '\0');
      }
    }
    CloseFile(file);
  }
};

TEST_F(ReadLineTest, ByteCases) {
  // 1030 characters against a capacity of 1024: the first call gives 1024 of them, the other 6 are
  // dropped, and the second call starts at "next". In the Ctrl-Z row the literal is split after
  // \x1A because the hex escape would otherwise take in the letters "cd" as well.
  const std::string longLine(1030, 'x');
  const LineCase rows[] = {
      {"CR LF and LF both end lines", "a\r\nb\n", 16, {"a", "b", Marker, Marker}},
      {"a line longer than the buffer", longLine + "\nnext\n", 1024,
       {longLine.substr(0, 1024), "next", Marker}},
      {"a line exactly the buffer's size", "abcd\nz\n", 4, {"abcd", "z", Marker}},
      {"empty file", "", 1024, {Marker}},
      {"last line without LF", "a\nlast", 16, {"a", "last", Marker}},
      {"Ctrl-Z inside a line is kept", "ab\x1A" "cd\n", 16, {"ab\x1A" "cd", Marker}},
      {"empty lines stay empty", "\n\nx\n", 16, {"", "", "x", Marker}},
      {"CR anywhere is dropped", "a\rb\r\n", 16, {"ab", Marker}},
      {"a lone CR at the end is no line", "a\n\r", 16, {"a", Marker}},
  };
  for (const auto& row : rows) Check(row);
}

// For reading, an invalid handle looks like an empty file, so a loop that runs until the marker
// ends at once. Writing to it gives an error.
TEST_F(ReadLineTest, InvalidHandleGivesTheMarkerAndTakesNoWrites) {
  char line[8] = "keep";
  ReadLine(InvalidHandle, line);
  EXPECT_EQ(line[0], EndOfFileMarker);
  EXPECT_EQ(line[1], '\0');
  EXPECT_NE(WriteString(InvalidHandle, "x", 1), NO_ERROR);
}

using SupportFilesTest = DriveTest;

// WriteString stops at a NUL or at the capacity, whichever comes first: three letters without a
// NUL give "abc", and "de\0f" with capacity 4 gives "de". WriteChars takes a count, so 2 of "ghij"
// gives "gh".
TEST_F(SupportFilesTest, WritesTextsWithinTheirCapacityAndCrLf) {
  const HFILE file = OpenNewFile("C:\\OUT.TXT");
  ASSERT_NE(file, InvalidHandle);
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(WriteString(file, unterminated, sizeof unterminated), NO_ERROR);
  EXPECT_EQ(WriteLineEnd(file), NO_ERROR);
  EXPECT_EQ(WriteString(file, "de\0f", 4), NO_ERROR);
  EXPECT_EQ(WriteChars(file, "ghij", 2), NO_ERROR);
  CloseFile(file);
  EXPECT_EQ(ReadBytes(C() / "OUT.TXT"), "abc\r\ndegh");
}

TEST_F(SupportFilesTest, OpensGiveInvalidHandleOnFailure) {
  WriteHost(C() / "EXISTS", "precious");
  // The name differs from the file's only in letter case. It still counts as existing, and the
  // contents must survive the refused open.
  EXPECT_EQ(OpenNewFile("C:\\exists"), InvalidHandle);
  EXPECT_EQ(ReadBytes(C() / "EXISTS"), "precious");
  EXPECT_EQ(OpenOldFile("C:\\MISSING", false), InvalidHandle);
  // Opening for update does not create a missing file either, as the check after it shows.
  EXPECT_EQ(OpenOldFile("C:\\MISSING", true), InvalidHandle);
  EXPECT_FALSE(std::filesystem::exists(C() / "MISSING"));
  EXPECT_EQ(OpenOldFile("Q:\\X", false), InvalidHandle);

  const HFILE update = OpenOldFile("C:\\EXISTS", true);
  ASSERT_NE(update, InvalidHandle);
  EXPECT_EQ(OpenOldFile("C:\\EXISTS", true), InvalidHandle) << "the first denies writers";
  // The updating handle shuts out a second writer but not a reader.
  const HFILE reader = OpenOldFile("C:\\EXISTS", false);
  EXPECT_NE(reader, InvalidHandle);
  CloseFile(reader);
  CloseFile(update);
}

TEST_F(SupportFilesTest, OpensRaiseTheHandleLimitWhenTheyRunOut) {
  WriteHost(C() / "F", "x");
  std::vector<HFILE> files;
  // The handles are all kept until the count is taken. Closing each one at once would keep a
  // single handle in use and never press on the limit.
  for (int i = 0; i < 60; ++i) files.push_back(OpenOldFile("C:\\F", false));
  EXPECT_EQ(std::count(files.begin(), files.end(), InvalidHandle), 0);
  for (HFILE file : files) CloseFile(file);
}

TEST_F(SupportFilesTest, OpenGivesUpWhenRaisingTheLimitDoesNotHelp) {
  WriteHost(C() / "F", "x");
  FaultyFs faulty(RealHostFs());
  // Each open reports too many open files, whatever the limit is raised to, so the retrying has to
  // come to an end by itself.
  faulty.FailEvery(HostOp::Open, EMFILE);
  // Declared after the faulty file system and so destroyed before it, which keeps the replacement
  // from outliving the object it refers to.
  ScopedHostFs use(faulty);
  EXPECT_EQ(OpenOldFile("C:\\F", false), InvalidHandle);
  const auto opens = std::count(faulty.Log().begin(), faulty.Log().end(), HostOp::Open);
  EXPECT_GT(opens, 1) << "it retried after raising the limit";
}

TEST_F(SupportFilesTest, ExistsMeansAFileThatCanBeOpened) {
  WriteHost(C() / "Velmora.EN.lng", "x");
  std::filesystem::create_directories(C() / "DIR");
  EXPECT_TRUE(FileExists("C:\\VELMORA.EN.LNG"));
  EXPECT_FALSE(FileExists("C:\\VELMORA.XX.LNG"));
  // The directory is there, but it cannot be opened as a file, so it does not count.
  EXPECT_FALSE(FileExists("C:\\DIR"));
  EXPECT_FALSE(FileExists("Q:\\VELMORA.EN.LNG"));
}

struct MoveCase {
  const char* what;
  const char* source;
  const char* target;
  bool sameFile;  // the target is the source's file, renamed rather than copied
};

TEST_F(SupportFilesTest, MoveStaysOnOneDriveOrCopiesAndDeletes) {
  const MoveCase rows[] = {
      {"same drive, other letter case", "C:\\A", "c:\\B", true},
      {"different drives", "C:\\A", "D:\\B", false},
      {"names without a drive count as one drive", "A", "B", true},
  };
  const auto previous = std::filesystem::current_path();
  // The row without drive letters resolves against the current directory, which therefore has to
  // be the folder that holds A. The loop uses only EXPECT checks, so a failure in it still reaches
  // the line that restores the directory.
  std::filesystem::current_path(C());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // B is left over from the row before, and a move refuses an existing target.
    std::filesystem::remove(C() / "B");
    std::filesystem::remove(D() / "B");
    WriteHost(C() / "A", "moved");
    // A rename keeps the inode number, while a copy made while the source still exists has to get
    // another one. Comparing the two tells which way the move went.
    const ino_t before = InodeOf(C() / "A");
    // Only "D:\\B" starts with D. Both "c:\\B" and plain "B" end up on drive C:.
    const auto target = row.target[0] == 'D' ? D() / "B" : C() / "B";
    EXPECT_TRUE(MoveFile(row.source, row.target));
    EXPECT_FALSE(std::filesystem::exists(C() / "A"));
    EXPECT_EQ(ReadBytes(target), "moved");
    EXPECT_EQ(InodeOf(target) == before, row.sameFile);
  }
  std::filesystem::current_path(previous);
}

TEST_F(SupportFilesTest, MoveCopiesWhenOneDriveSpansTwoHostFileSystems) {
  // A folder of drive C: mounted from another file system: the rename cannot cross it.
  WriteHost(C() / "A", "moved");
  FaultyFs faulty(RealHostFs());
  // EXDEV is the host's answer to a rename across file systems. Both names are on C:, so comparing
  // drive letters cannot foresee it, and the move has to fall back to copying after the rename
  // fails.
  faulty.FailEvery(HostOp::RenameNoReplace, EXDEV);
  ScopedHostFs use(faulty);
  EXPECT_TRUE(MoveFile("C:\\A", "C:\\B"));
  EXPECT_FALSE(std::filesystem::exists(C() / "A"));
  EXPECT_EQ(ReadBytes(C() / "B"), "moved");
}

// Goes through three failures: the target exists on another drive, it exists on the same drive,
// and the source cannot be deleted after the copy. In each one the caller gets false and A keeps
// its contents.
TEST_F(SupportFilesTest, MoveFailuresKeepTheSource) {
  WriteHost(C() / "A", "a");
  WriteHost(D() / "B", "b");
  EXPECT_FALSE(MoveFile("C:\\A", "D:\\B")) << "the copy refuses an existing target";
  EXPECT_EQ(ReadBytes(C() / "A"), "a");
  EXPECT_EQ(ReadBytes(D() / "B"), "b");
  WriteHost(C() / "B", "c");
  EXPECT_FALSE(MoveFile("C:\\A", "C:\\B"));
  EXPECT_EQ(ReadBytes(C() / "B"), "c");

  // A source that cannot be removed after the copy: the move failed, the copy stays.
  FaultyFs faulty(RealHostFs());
  faulty.FailEvery(HostOp::Unlink, EACCES);
  ScopedHostFs use(faulty);
  EXPECT_FALSE(MoveFile("C:\\A", "D:\\NEW"));
  EXPECT_EQ(ReadBytes(C() / "A"), "a");
  EXPECT_EQ(ReadBytes(D() / "NEW"), "a");
}

std::filesystem::path Executable() { return std::filesystem::canonical("/proc/self/exe"); }

TEST_F(SupportFilesTest, ProgramDirectoryCutsTheExecutablesName) {
  const auto exe = Executable();
  char directory[512];
  {
    ScopedEnv root("VELMORA_DRIVE_X", exe.parent_path().c_str());
    ProgramDirectory(directory);
    EXPECT_STREQ(directory, "X:") << "an executable in a root directory gives the drive alone";
  }
  {
    ScopedEnv above("VELMORA_DRIVE_X", exe.parent_path().parent_path().c_str());
    ProgramDirectory(directory);
    EXPECT_EQ(std::string(directory), "X:\\" + exe.parent_path().filename().string());
  }
  // Four bytes cannot hold the executable's full name. The old "abc" has to be cleared, so a
  // caller never takes stale text for a directory.
  char tiny[4] = "abc";
  ProgramDirectory(tiny);
  EXPECT_STREQ(tiny, "") << "a name that does not fit gives the empty text";
}

TEST(FilesStartUp, SwitchesHardErrorsOffAndFindsTheLargeFileCalls) {
  // Has to run before the flags are read, as they are expected to show what it switched off.
  InitFiles();
  EXPECT_EQ(platform::testing::HardErrorFlags(), FERR_DISABLEHARDERR);
  EXPECT_TRUE(LargeFilesAvailable());
  EXPECT_EQ(LargeFileProbeResult(), NO_ERROR);
}

}  // namespace
