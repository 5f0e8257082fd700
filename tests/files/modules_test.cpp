// Module loading: the built-in DOSCALLS entry points, libraries found along VELMORA_LIBPATH
// by the names a module name may stand for, full names, entry points and releasing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <source_location>
#include <string>

#include "platform/dos/dos.h"
#include "tests/files/filetest.h"

namespace {

using filetest::DriveTest;
using filetest::WriteHost;
using testsupport::ScopedEnv;

using ModulesTest = DriveTest;
using OpenLarge = APIRET (*)(const char*, HFILE*, ULONG*, LONGLONG, ULONG, ULONG, ULONG, void*);
using Answer = int (*)();

// Looks the large-file calls up by number and compares each address with the function linked into
// the test, then opens a file through one such address to show that it can really be called.
TEST_F(ModulesTest, DosCallsOffersTheLargeFileEntryPoints) {
  char failed[16] = {};
  HMODULE dosCalls = 0;
  ASSERT_EQ(DosLoadModule(failed, sizeof failed, "doscalls", &dosCalls), NO_ERROR);
  const struct {
    ULONG ordinal;
    PFN expected;
  } entries[] = {{981, reinterpret_cast<PFN>(&DosOpenL)},
                 {988, reinterpret_cast<PFN>(&DosSetFilePtrL)},
                 {989, reinterpret_cast<PFN>(&DosSetFileSizeL)}};
  for (const auto& entry : entries) {
    PFN address = nullptr;
    EXPECT_EQ(DosQueryProcAddr(dosCalls, entry.ordinal, nullptr, &address), NO_ERROR);
    EXPECT_EQ(address, entry.expected) << entry.ordinal;
  }
  PFN address = nullptr;
  // 982 lies between two ordinals that resolve, 981 and 988, so a lookup that accepted a whole
  // range would fail here.
  EXPECT_EQ(DosQueryProcAddr(dosCalls, 982, nullptr, &address), ERROR_INVALID_ORDINAL);

  // Asked for again so that the call below does not depend on what the refused query left in the
  // variable.
  ASSERT_EQ(DosQueryProcAddr(dosCalls, 981, nullptr, &address), NO_ERROR);
  HFILE file = 0;
  ULONG action = 0;
  // OpenLarge has to match the signature of DosOpenL exactly, since a call through a pointer of
  // another function type is undefined.
  EXPECT_EQ(reinterpret_cast<OpenLarge>(address)("C:\\NEW", &file, &action, 0, FILE_NORMAL,
                                                  OPEN_ACTION_CREATE_IF_NEW,
                                                  OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE,
                                                  nullptr),
            NO_ERROR);
  EXPECT_EQ(action, FILE_CREATED);
  DosClose(file);
  EXPECT_EQ(DosFreeModule(dosCalls), NO_ERROR);
}

// Ordinal 0 together with a name looks the entry point up by name. A failed lookup gives -1, which
// cannot be mistaken for the probe's 42.
int CallProbe(HMODULE module) {
  PFN address = nullptr;
  if (DosQueryProcAddr(module, 0, "VelmoraProbeAnswer", &address) != NO_ERROR) return -1;
  return reinterpret_cast<Answer>(address)();
}

struct LoadCase {
  const char* what;
  const char* fileName;  // the probe's name in the library directory
  const char* moduleName;
};

TEST_F(ModulesTest, FindsLibrariesAlongTheLibraryPath) {
  const LoadCase rows[] = {
      {"Linux library name", "libvelprobe.so", "VELPROBE"},
      {"bare shared object", "velprobe.so", "velprobe"},
      {"classic library name", "VELPROBE.DLL", "velprobe"},
      {"a name with an extension as it stands", "probe.bin", "PROBE.BIN"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Two rows ask for "velprobe", one expecting velprobe.so and the other VELPROBE.DLL. In a
    // shared directory the file of one row could answer for the other.
    const auto directory = Root() / row.fileName;  // one directory per row
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(PROBE_LIBRARY, directory / row.fileName);
    // The first directory does not exist, so the search has to pass over it and go on after the
    // colon.
    const std::string path = "/nonexistent:" + directory.string();
    ScopedEnv libraryPath("VELMORA_LIBPATH", path.c_str());
    HMODULE module = 0;
    ASSERT_EQ(DosLoadModule(nullptr, 0, row.moduleName, &module), NO_ERROR);
    EXPECT_EQ(CallProbe(module), 42);
    char name[1024] = {};
    ASSERT_EQ(DosQueryModuleName(module, sizeof name, name), NO_ERROR);
    // The backslash makes the whole last part of the name count: without it "libvelprobe.so" would
    // also pass for "velprobe.so".
    EXPECT_TRUE(std::string(name).ends_with(std::string("\\") + row.fileName)) << name;
    EXPECT_EQ(DosFreeModule(module), NO_ERROR);
  }
}

TEST_F(ModulesTest, LoadsFullClassicNames) {
  std::filesystem::copy_file(PROBE_LIBRARY, C() / "EXCEPTQ.DLL");
  HMODULE module = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "C:\\exceptq.dll", &module), NO_ERROR);
  EXPECT_EQ(CallProbe(module), 42);
  char name[1024] = {};
  ASSERT_EQ(DosQueryModuleName(module, sizeof name, name), NO_ERROR);
  // The name was asked for in lower case but comes back in the spelling the file has on disk.
  EXPECT_STREQ(name, "C:\\EXCEPTQ.DLL");
  DosFreeModule(module);
}

TEST_F(ModulesTest, MissingModulesAndEntryPoints) {
  ScopedEnv libraryPath("VELMORA_LIBPATH", C().c_str());
  char failed[8] = "?";
  HMODULE module = 0;
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "VELMORAABSENT", &module), ERROR_MOD_NOT_FOUND);
  // Eight bytes hold seven characters and the NUL, so the 13 characters of VELMORAABSENT come back
  // as VELMORA.
  EXPECT_STREQ(failed, "VELMORA") << "the failing name, cut to the buffer";
  WriteHost(C() / "BROKEN.DLL", "not a library");
  // A file that is found but is no library gives the same error as one that is not there.
  EXPECT_EQ(DosLoadModule(nullptr, 0, "BROKEN", &module), ERROR_MOD_NOT_FOUND);

  ASSERT_EQ(DosLoadModule(nullptr, 0, PROBE_LIBRARY, &module), NO_ERROR);
  PFN address = nullptr;
  // The error tells how the lookup was made: a missing name gives ERROR_PROC_NOT_FOUND, a missing
  // ordinal ERROR_INVALID_ORDINAL.
  EXPECT_EQ(DosQueryProcAddr(module, 0, "InstallExceptq", &address), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(DosQueryProcAddr(module, 1, nullptr, &address), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(DosQueryProcAddr(12345, 0, "VelmoraProbeAnswer", &address), ERROR_INVALID_HANDLE);
  DosFreeModule(module);
}

// Loads are counted: two loads share one handle, the first release leaves one user, the second
// ends the module, and a third finds no such handle.
TEST_F(ModulesTest, LoadingTwiceGivesOneModuleReleasedTwice) {
  HMODULE first = 0;
  HMODULE second = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, PROBE_LIBRARY, &first), NO_ERROR);
  ASSERT_EQ(DosLoadModule(nullptr, 0, PROBE_LIBRARY, &second), NO_ERROR);
  EXPECT_EQ(first, second);
  EXPECT_EQ(DosFreeModule(first), NO_ERROR);
  EXPECT_EQ(CallProbe(first), 42) << "still loaded for the second user";
  EXPECT_EQ(DosFreeModule(first), NO_ERROR);
  EXPECT_EQ(DosFreeModule(first), ERROR_INVALID_HANDLE);
}

}  // namespace
