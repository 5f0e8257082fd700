// The Debian package as Debian checks it: its control fields and contents, lintian, and an
// install into an empty root with dpkg, the program run from there, and the removal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ProgramRun;
using testsupport::ReadBytes;
using testsupport::RunProgram;

testsupport::RunOptions Tools(const fs::path& directory = fs::temp_directory_path()) {
  testsupport::RunOptions options;
  options.directory = directory;
  options.environment = {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"LC_ALL", "C.UTF-8"}};
  return options;
}

ProgramRun Tool(const std::string& program, const std::vector<std::string>& args) {
  return RunProgram(program, args, Tools());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The package scripts/package.sh made for this tree, named as Debian names it.
class PackageTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    const ProgramRun arch = Tool("dpkg", {"--print-architecture"});
    ASSERT_EQ(arch.status, 0) << arch.err;
    deb_ = fs::path(VELMORA_PACKAGE_DIR) / ("velmora_0.1-1_" + Lines(arch.out).at(0) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb_)) << deb_ << " is missing: scripts/package.sh makes it";
  }

  std::string Field(const std::string& name) const {
    return Tool("dpkg", {"-f", deb_.string(), name}).out;
  }

  testsupport::TempDir temp_{"velmora-package"};
  fs::path deb_;
};

TEST_F(PackageTest, ControlNamesVelmoraAndTheLibrariesItsBinariesLink) {
  EXPECT_EQ(Field("Package"), "velmora\n");
  EXPECT_EQ(Field("Version"), "0.1-1\n");
  EXPECT_EQ(Field("Section"), "utils\n");
  // The control archive: the fields and the checksums, no maintainer scripts.
  const ProgramRun info = Tool("dpkg", {"-I", deb_.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  // "     868 bytes,    13 lines      control", a script's with a "*" before its name.
  std::set<std::string> members;
  for (const std::string& line : Lines(info.out)) {
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string word; split >> word;) words.push_back(word);
    if (words.size() >= 5 && words[1] == "bytes," && words[3] == "lines")
      members.insert(words[4] == "*" && words.size() > 5 ? words[5] : words[4]);
  }
  EXPECT_EQ(members, (std::set<std::string>{"control", "md5sums"})) << info.out;

  // dpkg-shlibdeps: each library with the least version the binaries need.
  const std::string depends = Field("Depends");
  for (const char* library : {"libc6 (>= ", "libstdc++6 (>= ", "libsqlite3-0 (>= ",
                              "libncursesw6 (>= ", "libqt6core6 (>= ", "libqt6gui6 (>= ",
                              "libqt6widgets6 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

  // Qt comes in through the module alone: the program starts without it.
  const fs::path tree = temp_.Path() / "tree";
  ASSERT_EQ(Tool("dpkg", {"-x", deb_.string(), tree.string()}).status, 0);
  const auto needed = [&](const char* binary) {
    return Tool("readelf", {"-d", (tree / "usr/lib/velmora" / binary).string()}).out;
  };
  EXPECT_EQ(needed("velmora").find("libQt6"), std::string::npos);
  EXPECT_NE(needed("velmora-qt.so").find("[libQt6Widgets.so.6]"), std::string::npos);
}

TEST_F(PackageTest, ContentsAreTheProgramAndItsDesktopFilesUnderUsrOwnedByRoot) {
  std::set<std::string> expected = {
      "usr/bin/velmora -> ../lib/velmora/velmora",
      "usr/lib/velmora/velmora",
      "usr/lib/velmora/velmora-qt.so",
      "usr/share/applications/velmora.desktop",
      "usr/share/metainfo/org.velmora.Velmora.metainfo.xml",
      "usr/share/icons/hicolor/scalable/apps/velmora.svg",
      "usr/share/man/man1/velmora.1.gz",
      "usr/share/doc/velmora/copyright",
      "usr/share/doc/velmora/changelog.Debian.gz",
      "usr/share/lintian/overrides/velmora",
  };
  for (const char* size : {"16", "22", "24", "32", "48", "64", "128", "256"})
    expected.insert(std::string("usr/share/icons/hicolor/") + size + "x" + size +
                    "/apps/velmora.png");
  for (const auto& shipped : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "languages"))
    if (shipped.path().extension() == ".lng")
      expected.insert("usr/lib/velmora/" + shipped.path().filename().string());

  const ProgramRun contents = Tool("dpkg", {"-c", deb_.string()});
  ASSERT_EQ(contents.status, 0) << contents.err;
  std::set<std::string> files;
  for (const std::string& line : Lines(contents.out)) {
    // drwxr-xr-x root/root 0 2026-12-24 13:20 ./usr/bin/
    std::istringstream words(line);
    std::string mode, owner, size, day, time;
    words >> mode >> owner >> size >> day >> time;
    std::string path;
    std::getline(words >> std::ws, path);
    SCOPED_TRACE(line);
    EXPECT_EQ(owner, "root/root");
    ASSERT_EQ(path.rfind("./", 0), 0u);
    path.erase(0, 2);
    if (mode[0] == 'd') {
      EXPECT_EQ(mode, "drwxr-xr-x");
      EXPECT_TRUE(path.empty() || path.rfind("usr/", 0) == 0);
      continue;
    }
    EXPECT_EQ(mode, mode[0] == 'l'                        ? "lrwxrwxrwx"
                    : path == "usr/lib/velmora/velmora" ? "-rwxr-xr-x"
                                                        : "-rw-r--r--");
    files.insert(path);
  }
  EXPECT_EQ(files, expected);
}

// Every error and warning fails; the informations kept are these, with their reasons:
const std::set<std::string> KeptLintianTags = {
    // Debian 12's default build flags bind lazily; for the Qt module that keeps the first
    // frame from waiting until all of Qt is bound.
    "I: velmora: hardening-no-bindnow [usr/lib/velmora/velmora-qt.so]",
    "I: velmora: hardening-no-bindnow [usr/lib/velmora/velmora]",
};

TEST_F(PackageTest, LintianFindsNoErrorOrWarning) {
  // The warning the package overrides itself (no Debian bug to close) shows as "O:".
  const ProgramRun lintian = Tool("lintian", {"--pedantic", "--display-info", "--fail-on",
                                              "error,warning,pedantic", deb_.string()});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  std::set<std::string> tags;
  for (const std::string& line : Lines(lintian.out))
    if (line.size() > 2 && line[1] == ':' && line[0] != 'N') tags.insert(line);
  EXPECT_EQ(tags, KeptLintianTags) << lintian.out;
}

// dpkg --root into an empty tree: no libraries of its own there, so Depends is forced and
// the installed program runs on the host's; it must find its own files from where dpkg put
// them, and the removal must take every one away.
TEST_F(PackageTest, InstallsIntoAnEmptyRootRunsFromThereAndLeavesNothingWhenPurged) {
  if (geteuid() != 0) GTEST_SKIP() << "dpkg --root installs as root only (CI runs the tests as root)";
  const fs::path root = temp_.Path() / "root", admin = root / "var/lib/dpkg";
  fs::create_directories(admin / "info");
  fs::create_directories(admin / "updates");
  testsupport::WriteBytes(admin / "status", "");
  // dpkg logs into the host's log unless told otherwise.
  const std::vector<std::string> dpkg = {"--root=" + root.string(),
                                         "--log=" + (temp_.Path() / "dpkg.log").string()};
  const auto Dpkg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), dpkg.begin(), dpkg.end());
    return Tool("dpkg", args);
  };
  const ProgramRun install = Dpkg({"--force-depends", "--install", deb_.string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  EXPECT_NE(Dpkg({"--status", "velmora"}).out.find("\nStatus: install ok installed\n"),
            std::string::npos);

  const fs::path home = temp_.Path() / "home", elsewhere = temp_.Path() / "elsewhere";
  fs::create_directories(home);
  fs::create_directories(elsewhere);
  const std::string installed = (root / "usr/bin/velmora").string();
  testsupport::RunOptions there = Tools(elsewhere);
  there.environment.push_back({"HOME", home.string()});
  there.environment.push_back({"XDG_CONFIG_HOME", std::nullopt});
  const auto Velmora = [&](const std::vector<std::string>& args) {
    return RunProgram(installed, args, there);
  };

  const ProgramRun version = Velmora({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Velmora 0.1\n");
  const std::vector<std::string> zone = {"zone", "--at", "2026-06-15T10:30", "EST5EDT"};
  const ProgramRun installedZone = Velmora(zone);
  EXPECT_EQ(installedZone.status, 0) << installedZone.err;
  EXPECT_NE(installedZone.out.find("Your time zone: -0400\n"), std::string::npos);
  EXPECT_EQ(installedZone.out, testsupport::RunVelmora(zone, there).out);
  // German from the language file beside the installed program.
  const ProgramRun german = Velmora({"text", "--lang", "DE", "Main.Title"});
  EXPECT_EQ(german.status, 0);
  EXPECT_EQ(german.out, testsupport::RunVelmora({"text", "--lang", "DE", "Main.Title"}).out);
  EXPECT_NE(german.out, Velmora({"text", "--lang", "EN", "Main.Title"}).out);

  // The desktop entry's command keeps the settings in ~/.config/velmora.
  std::string exec;
  for (const std::string& line : Lines(ReadBytes(root / "usr/share/applications/velmora.desktop")))
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  std::vector<std::string> words;
  std::istringstream split(exec);
  for (std::string word; split >> word;) words.push_back(word);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.front(), "velmora");
  words.erase(words.begin());
  words.insert(words.end(), {"--display", "headless"});
  const ProgramRun menu = Velmora(words);
  EXPECT_EQ(menu.status, 0) << menu.err;
  EXPECT_TRUE(fs::is_regular_file(home / ".config/velmora/Velmora.INI"));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The Qt module from beside the installed program, with the Qt the Depends line names.
  const fs::path shots = temp_.Path() / "shots";
  fs::create_directories(shots);
  testsupport::RunOptions offscreen = there;
  offscreen.environment.push_back({"QT_QPA_PLATFORM", "offscreen"});
  const ProgramRun qt =
      RunProgram(installed, {"--display", "qt", "--screenshots", shots.string()}, offscreen);
  EXPECT_EQ(qt.status, 0) << qt.err;
  for (const char* picture :
       {"clock-page.png", "zone-page.png", "about-page.png", "clock-setting-dialog.png"})
    EXPECT_EQ(ReadBytes(shots / picture).rfind("\x89PNG", 0), 0u) << picture;

  const ProgramRun purge = Dpkg({"--purge", "velmora"});
  ASSERT_EQ(purge.status, 0) << purge.out << purge.err;
  // Only dpkg's own records are left, and they no longer know the package.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path relative = fs::relative(entry.path(), root);
    if (relative != "var" && relative != "var/lib" && relative.string().rfind("var/lib/dpkg", 0) != 0)
      left.push_back(relative.string());
    if (relative.string().find("velmora") != std::string::npos) left.push_back(relative.string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(admin / "status").find("Package: velmora"), std::string::npos);
}

}  // namespace
