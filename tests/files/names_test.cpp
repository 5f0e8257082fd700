// Classic names to host paths: drive mapping, separators, letter case, and the classic form
// of the executable's name.
#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::WriteHost;
using platform::HostKind;
using platform::names::HostName;
using platform::names::ResolveName;
using testsupport::ScopedEnv;

// When rc is an error, path and kind are not compared, so the failing rows only fill them in.
struct ResolveCase {
  const char* what;
  std::vector<std::string> files;  // made under the scratch root before resolving
  const char* name;
  APIRET rc;
  const char* path;  // expected, relative to the scratch root
  HostKind kind;
};

class NamesTest : public DriveTest {
 protected:
  // The default argument is evaluated where Check is called, so the trace shows the caller's line,
  // and row.what tells which row of the loop it was.
  void Check(const ResolveCase& row, std::source_location at = std::source_location::current()) {
    SCOPED_TRACE(testing::Message() << at.file_name() << ":" << at.line() << ": " << row.what);
    // Both drives are emptied first, or a file of an earlier row could match a later one in
    // another letter case. Files placed directly in the scratch root are left there.
    for (const auto& drive : {C(), D()}) {
      filetest::fs::remove_all(drive);
      filetest::fs::create_directories(drive);
    }
    for (const auto& file : row.files) WriteHost(Root() / file, "x");
    HostName found;
    // A failed ASSERT leaves only this function, so the loop in the test still goes on to the
    // remaining rows.
    ASSERT_EQ(ResolveName(row.name, &found), row.rc);
    if (row.rc != NO_ERROR) return;
    EXPECT_EQ(found.path, (Root() / row.path).string());
    EXPECT_EQ(found.kind, row.kind);
  }
};

// An rc of 0 is NO_ERROR. In the dot-dot rows, "C:\\..\\..\\outside" stays at c/outside and is
// Missing although a file of that name lies one level above the drive. "C:\\a\\b\\..\\x" reaches
// c/a/x although b does not exist, so dot-dot removes the part before it without looking that part
// up.
TEST_F(NamesTest, ResolvesDrivesAndLetterCase) {
  const ResolveCase rows[] = {
      {"drive letter maps to its root", {"c/CONFIG.SYS"}, "C:\\CONFIG.SYS", 0, "c/CONFIG.SYS",
       HostKind::File},
      {"lower-case drive letter", {"d/X.TXT"}, "d:\\X.TXT", 0, "d/X.TXT", HostKind::File},
      {"existing file in another case", {"c/Config.Sys"}, "C:\\CONFIG.SYS", 0, "c/Config.Sys",
       HostKind::File},
      {"every directory in another case", {"c/Lang/Files/x.lng"}, "C:\\LANG\\files\\X.LNG", 0,
       "c/Lang/Files/x.lng", HostKind::File},
      {"exact spelling wins", {"c/abc", "c/ABC"}, "C:\\abc", 0, "c/abc", HostKind::File},
      {"forward slash separates too", {"c/dir/x"}, "C:/dir/x", 0, "c/dir/x", HostKind::File},
      {"doubled separators", {"c/dir/x"}, "C:\\\\dir\\\\x", 0, "c/dir/x", HostKind::File},
      {"a new name keeps its spelling", {}, "C:\\NewFile.Txt", 0, "c/NewFile.Txt",
       HostKind::Missing},
      {"a new name in a directory of another case", {"c/Lang/a"}, "C:\\LANG\\New.TXT", 0,
       "c/Lang/New.TXT", HostKind::Missing},
      {"the root itself", {}, "C:\\", 0, "c", HostKind::Directory},
      {"dot-dot stops at the drive root", {"outside"}, "C:\\..\\..\\outside", 0, "c/outside",
       HostKind::Missing},
      {"dot-dot inside the drive", {"c/a/x"}, "C:\\a\\b\\..\\x", 0, "c/a/x", HostKind::File},
  };
  for (const auto& row : rows) Check(row);
}

// Only the last part of a name may be missing. An absent directory and a file in a directory's
// place both give ERROR_PATH_NOT_FOUND, while an empty name gives ERROR_FILE_NOT_FOUND.
TEST_F(NamesTest, RefusesNamesThatCannotBeReached) {
  const ResolveCase rows[] = {
      {"unmapped drive", {}, "Q:\\X", ERROR_INVALID_DRIVE, "", HostKind::Missing},
      {"missing directory on the way", {}, "C:\\NODIR\\X", ERROR_PATH_NOT_FOUND, "",
       HostKind::Missing},
      {"a file used as a directory", {"c/F"}, "C:\\F\\X", ERROR_PATH_NOT_FOUND, "",
       HostKind::Missing},
      {"empty name", {}, "", ERROR_FILE_NOT_FOUND, "", HostKind::Missing},
  };
  for (const auto& row : rows) Check(row);
}

TEST_F(NamesTest, PicksTheSmallestOfSeveralCaseVariants) {
  WriteHost(C() / "abc", "1");
  WriteHost(C() / "ABC", "2");
  HostName found;
  // Neither file is spelled "Abc". 'A' sorts before 'a' by character code, so ABC is chosen,
  // whatever order the host lists the directory in.
  ASSERT_EQ(ResolveName("C:\\Abc", &found), NO_ERROR);
  EXPECT_EQ(found.path, (C() / "ABC").string());
  // The spelling asked for is kept beside the path that was found.
  EXPECT_EQ(found.spelled, (C() / "Abc").string());
}

TEST_F(NamesTest, NamesWithoutDriveFollowTheCurrentDirectory) {
  WriteHost(Root() / "sub" / "x.txt", "x");
  const auto previous = filetest::fs::current_path();
  filetest::fs::current_path(Root());
  HostName found;
  const APIRET rc = ResolveName("SUB\\X.TXT", &found);
  // Restored before the first ASSERT, which would otherwise return with the whole test process
  // still in the scratch directory.
  filetest::fs::current_path(previous);
  ASSERT_EQ(rc, NO_ERROR);
  // The result stays relative to the current directory instead of becoming a full path.
  EXPECT_EQ(found.path, "sub/x.txt");
  EXPECT_EQ(found.kind, HostKind::File);
}

TEST_F(NamesTest, DriveZIsTheHostRootUnlessConfigured) {
  WriteHost(C() / "f", "x");
  // The full host path follows "Z:" with its forward slashes, and only the last letter differs in
  // case from the file.
  std::string classic = "Z:" + (C() / "F").string();
  HostName found;
  ASSERT_EQ(ResolveName(classic.c_str(), &found), NO_ERROR);
  EXPECT_EQ(found.path, (C() / "f").string());

  ScopedEnv z("VELMORA_DRIVE_Z", D().c_str());
  // The same process resolved Z: to the host root just before, so the setting has to take effect
  // on a later call.
  ASSERT_EQ(ResolveName("Z:\\NEW", &found), NO_ERROR);
  EXPECT_EQ(found.path, (D() / "NEW").string());
}

std::string HostExecutable() { return filetest::fs::canonical("/proc/self/exe").string(); }

std::string ExecutableClassicName() {
  char name[4096] = {};
  // "?" equals none of the names the tests expect, so a failed query shows up as a mismatch.
  if (DosQueryModuleName(ExecutableModule, sizeof name, name) != NO_ERROR) return "?";
  return name;
}

// For an executable /x/y/prog the three steps give Z:\x\y\prog, then E:\y\prog, then F:\prog.
TEST_F(NamesTest, ExecutableNameTakesTheDriveWithTheLongestRoot) {
  const filetest::fs::path exe = HostExecutable();
  const std::string base = exe.filename().string();
  std::string hostRoot = "Z:" + exe.string();
  for (char& c : hostRoot)
    if (c == '/') c = '\\';
  EXPECT_EQ(ExecutableClassicName(), hostRoot) << "no configured drive holds it";

  ScopedEnv outer("VELMORA_DRIVE_E", exe.parent_path().parent_path().c_str());
  EXPECT_EQ(ExecutableClassicName(), "E:\\" + exe.parent_path().filename().string() + "\\" + base);
  // E: is still set and holds the executable too, so F: wins by its longer root. The slash at the
  // end of the root must not add an empty part to the name.
  ScopedEnv inner("VELMORA_DRIVE_F", (exe.parent_path().string() + "/").c_str());
  EXPECT_EQ(ExecutableClassicName(), "F:\\" + base);
}

// Goes there and back twice, once through the fallback drive Z: and once through a configured
// drive.
TEST_F(NamesTest, ExecutableClassicNameLeadsBackToTheExecutable) {
  HostName found;
  ASSERT_EQ(ResolveName(ExecutableClassicName().c_str(), &found), NO_ERROR);
  EXPECT_EQ(found.path, HostExecutable());

  const filetest::fs::path exe = HostExecutable();
  ScopedEnv drive("VELMORA_DRIVE_E", exe.parent_path().parent_path().c_str());
  ASSERT_EQ(ResolveName(ExecutableClassicName().c_str(), &found), NO_ERROR);
  EXPECT_EQ(found.path, HostExecutable());
}

TEST_F(NamesTest, ModuleNameRefusesABufferTooSmall) {
  char name[8] = "keep";
  EXPECT_EQ(DosQueryModuleName(ExecutableModule, sizeof name, name), ERROR_BUFFER_OVERFLOW);
  // The buffer is left alone on overflow, with no cut name in it.
  EXPECT_STREQ(name, "keep");
}

}  // namespace
