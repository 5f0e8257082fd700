// The exception-report hook: the library along the library path or beside the executable,
// kept only with its entry point, looked for once.
#include <chrono>
#include <filesystem>
#include <source_location>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Tests the library search from outside, by running a copied probe program and comparing all it
// prints. The fixture lays out two directories, one holding the probe and one named by the library
// path variable, and Place puts a usable library, an unusable one or nothing in each. Run starts
// the probe with both library paths as its last arguments, so its output ends with whether each is
// loaded. Expected builds the same text for comparison.
enum class Library { Absent, WithEntry, WithoutEntry };

// A program directory holding a copy of the probe, and a directory on the library path.
class ExceptqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Root().empty());
    fs::create_directories(Root() / "bin");
    fs::create_directories(Root() / "path");
    // The probe runs as a copy, so that the directory beside the executable is one the test can
    // fill and empty.
    fs::copy_file(EXCEPTQ_PROBE, Probe());
  }
  const fs::path& Root() const { return root_.Path(); }
  fs::path Probe() const { return Root() / "bin" / "exceptq_probe"; }
  fs::path OnPath() const { return Root() / "path" / "EXCEPTQ.DLL"; }
  fs::path Beside() const { return Root() / "bin" / "EXCEPTQ.DLL"; }

  // Absent copies nothing. copy_file refuses an existing target, so a caller that reuses a path
  // must remove the old file first.
  static void Place(Library library, const fs::path& where) {
    if (library == Library::WithEntry) fs::copy_file(EXCEPTQ_GOOD, where);
    if (library == Library::WithoutEntry) fs::copy_file(EXCEPTQ_BAD, where);
  }
  std::string Run(std::vector<std::string> arguments) {
    // Appended after the caller's arguments, because the probe reads `--copy` and its two paths
    // first and takes what follows as libraries.
    arguments.push_back(OnPath().string());
    arguments.push_back(Beside().string());
    testsupport::RunOptions options;
    options.environment = {{"VELMORA_LIBPATH", (Root() / "path").string()}};
    options.limit = std::chrono::seconds(30);
    const auto end = testsupport::RunProgram(Probe().string(), arguments, options);
    EXPECT_EQ(end.status, 0);
    return end.out;
  }
  // Must match the probe's output to the byte, including the order in which Run names the
  // libraries.
  std::string Expected(const std::string& entry, bool onPathLoaded, bool besideLoaded) const {
    const auto yes = [](bool loaded) { return loaded ? " yes\n" : " no\n"; };
    return "entry " + entry + "\ndescription Velmora 0.1\noptions I\n" + "loaded " +
           OnPath().string() + yes(onPathLoaded) + "loaded " + Beside().string() +
           yes(besideLoaded);
  }
  // The probe prints a path with links resolved, so the expected path is resolved as well. The
  // file must exist, which is why this is called after Place.
  std::string Canonical(const fs::path& library) const { return fs::canonical(library).string(); }

  testsupport::TempDir root_{"velmora-exceptq"};
};

struct HookCase {
  const char* name;
  Library onPath;
  Library beside;
  enum { None, FromPath, FromBeside } entry;
};

TEST_F(ExceptqTest, FindsAUsableLibraryOrRunsWithout) {
  const HookCase cases[] = {
      {"neither on the path nor beside the executable", Library::Absent, Library::Absent,
       HookCase::None},
      {"only beside the executable", Library::Absent, Library::WithEntry, HookCase::FromBeside},
      {"the path comes first", Library::WithEntry, Library::WithEntry, HookCase::FromPath},
      {"without the entry point on the path: released, the other copy not tried",
       Library::WithoutEntry, Library::WithEntry, HookCase::None},
      {"without the entry point beside the executable: released", Library::Absent,
       Library::WithoutEntry, HookCase::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left; removing a file that is not there is no error.
    fs::remove(OnPath());
    fs::remove(Beside());
    Place(c.onPath, OnPath());
    Place(c.beside, Beside());
    const std::string entry = c.entry == HookCase::FromPath     ? Canonical(OnPath())
                              : c.entry == HookCase::FromBeside ? Canonical(Beside())
                                                                : "none";
    // The copy that supplies the entry point is the one expected to be loaded. For a rejected
    // library both answers are "no", which shows it was released again.
    EXPECT_EQ(Run({}), Expected(entry, c.entry == HookCase::FromPath,
                                c.entry == HookCase::FromBeside));
  }
}

TEST_F(ExceptqTest, ASecondInitialisationDoesNothing) {
  // The first call finds neither library, then the probe copies a good one beside itself. "none"
  // shows that the second call did not search again.
  EXPECT_EQ(Run({"--copy", EXCEPTQ_GOOD, Beside().string()}), Expected("none", false, false));
}

}  // namespace
