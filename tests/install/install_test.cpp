// The installed tree in a temporary prefix: where each file goes, the desktop entry and
// metainfo as Debian's validators see them, and the program started through its link in
// bin/ (by path, through PATH, after the tree was moved), finding its language files; its
// help, manual page and README naming every subcommand, option and variable.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/png.h"
#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::PngSize;
using testsupport::ProgramRun;
using testsupport::ReadBytes;
using testsupport::RunProgram;

// A run in `directory` with `path` as PATH, where a program given by name is looked up.
testsupport::RunOptions In(const fs::path& directory, const std::string& path = "/usr/bin:/bin") {
  testsupport::RunOptions options;
  options.directory = directory;
  options.environment = {{"PATH", path}};
  return options;
}

// The value of `key` in a shipped language file, as its own line "KEY text" gives it.
std::string ShippedText(const char* code, const std::string& key) {
  std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "languages" / ("Velmora." + std::string(code) + ".lng"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// A word as a manual page writes it: every - as \-.
std::string ManualWord(const std::string& word) {
  std::string written;
  for (const char c : word) written += c == '-' ? std::string("\\-") : std::string(1, c);
  return written;
}

class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    root_ = temp_.Path();
    // As under /, so that the AppStream validator finds the tree where it looks.
    prefix_ = root_ / "usr";
    elsewhere_ = root_ / "elsewhere";
    fs::create_directory(elsewhere_);
    // The installation's own script: it writes no manifest into the build tree.
    const ProgramRun install = RunProgram(
        VELMORA_CMAKE, {"-DCMAKE_INSTALL_PREFIX=" + prefix_.string(), "-P", VELMORA_INSTALL_SCRIPT},
        In(root_));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }

  fs::path Link() const { return prefix_ / "bin" / "velmora"; }

  // The installed manual page, uncompressed.
  std::string Manual() const {
    return RunProgram("gzip", {"-dc", (prefix_ / "share/man/man1/velmora.1.gz").string()},
                      In(elsewhere_))
        .out;
  }

  testsupport::TempDir temp_{"velmora-install"};
  fs::path root_, prefix_, elsewhere_;
};

TEST_F(InstallTest, PutsEveryFileWhereTheDesktopLooksForIt) {
  const fs::path program = prefix_ / "lib" / "velmora" / "velmora";
  EXPECT_TRUE(fs::is_regular_file(program));
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
#if VELMORA_HAVE_QT_MODULE
  // The program loads the Qt display from beside its own resolved path.
  EXPECT_TRUE(fs::is_regular_file(program.parent_path() / "velmora-qt.so"));
#endif
  ASSERT_TRUE(fs::is_symlink(Link()));
  EXPECT_EQ(fs::read_symlink(Link()), fs::path("../lib/velmora/velmora"));
  for (const auto& shipped : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "languages")) {
    if (shipped.path().extension() != ".lng") continue;
    EXPECT_EQ(ReadBytes(prefix_ / "lib" / "velmora" / shipped.path().filename()),
              ReadBytes(shipped.path()))
        << shipped.path().filename();
  }
  const std::string desktop = ReadBytes(prefix_ / "share" / "applications" / "velmora.desktop");
  // From the menu, Velmora keeps its settings in the XDG settings folder.
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n",
                           "\nExec=velmora --config-home\n", "\nIcon=velmora\n"})
    EXPECT_NE(desktop.find(line), std::string::npos) << line;
  EXPECT_EQ(ReadBytes(prefix_ / "share/metainfo/org.velmora.Velmora.metainfo.xml"),
            ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "data/org.velmora.Velmora.metainfo.xml"));
  const fs::path icons = prefix_ / "share/icons/hicolor";
  EXPECT_NE(ReadBytes(icons / "scalable/apps/velmora.svg").find("<svg"), std::string::npos);
  // Each PNG drawn at the size of its folder.
  for (const std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(PngSize(ReadBytes(icons / folder / "apps/velmora.png")), std::make_pair(size, size))
        << folder;
  }
  EXPECT_EQ(Manual(), ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "data/velmora.1"));
}

// The checks a Debian desktop and software centre run: the desktop entry, and the metainfo
// with the desktop entry and icon it names.
TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheirValidators) {
  struct Check {
    const char* program;
    std::vector<std::string> args;
  };
  const Check checks[] = {
      {"desktop-file-validate", {(prefix_ / "share/applications/velmora.desktop").string()}},
      // Every issue fails but the pedantic ones, among them the upper-case letter of the
      // reverse-DNS id's last part, which is how such ids are written.
      {"appstreamcli", {"validate-tree", "--no-net", "--strict", root_.string()}},
  };
  for (const Check& check : checks) {
    const ProgramRun run = RunProgram(check.program, check.args, In(elsewhere_));
    EXPECT_EQ(run.status, 0) << check.program << "\n" << run.out << run.err;
  }
  // desktop-file-validate passes warnings and hints, but says them.
  EXPECT_EQ(RunProgram(checks[0].program, checks[0].args, In(elsewhere_)).out, "");
}

struct StartCase {
  const char* what;
  bool throughPath;  // started as "velmora" found on PATH, not by its path
  bool moved;        // the whole tree moved to another prefix first
};

const StartCase StartCases[] = {
    {"by the link's path", false, false},
    {"found on PATH", true, false},
    {"after the tree moved", false, true},
};

TEST_F(InstallTest, ProgramThroughTheLinkFindsItsLanguageFiles) {
  const std::string german = ShippedText("DE", "Main.Title");
  ASSERT_FALSE(german.empty());
  // Otherwise a fall-back to the English file would pass unseen.
  ASSERT_NE(german, ShippedText("EN", "Main.Title"));
  for (const StartCase& start : StartCases) {
    SCOPED_TRACE(start.what);
    fs::path bin = prefix_ / "bin";
    if (start.moved) {
      const fs::path moved = root_ / "moved";
      fs::rename(prefix_, moved);
      prefix_ = moved;
      bin = moved / "bin";
    }
    const std::string program = start.throughPath ? "velmora" : (bin / "velmora").string();
    const std::string path = bin.string() + ":/usr/bin:/bin";
    const ProgramRun version = RunProgram(program, {"--version"}, In(elsewhere_, path));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Velmora 0.1\n");
    const ProgramRun text =
        RunProgram(program, {"text", "--lang", "DE", "Main.Title"}, In(elsewhere_, path));
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, german + "\n");
  }
}

// Every subcommand, option and variable is in the help and has its place in the manual
// page; the README names every option and variable too.
TEST_F(InstallTest, HelpManualAndReadmeNameEverySubcommandOptionAndVariable) {
  const ProgramRun help = RunProgram(Link().string(), {"--help"}, In(elsewhere_));
  ASSERT_EQ(help.status, 0);
  const std::string manual = Manual();
  const std::string readme = ReadBytes(fs::path(VELMORA_SOURCE_DIR) / "README.md");
  std::vector<std::string> subcommands;
  for (std::size_t at = 0; (at = help.out.find("       velmora ", at)) != std::string::npos;) {
    at += 15;
    const std::string word = help.out.substr(at, help.out.find_first_of(" \n", at) - at);
    if (word.front() != '[') subcommands.push_back(word);
  }
  EXPECT_GE(subcommands.size(), 6u) << help.out;
  for (const std::string& name : subcommands) {
    EXPECT_NE(manual.find(".B velmora " + ManualWord(name) + " "), std::string::npos) << name;
  }
  const std::size_t environment = manual.find(".SH ENVIRONMENT\n");
  ASSERT_NE(environment, std::string::npos);
  const std::string environmentSection =
      manual.substr(environment, manual.find(".SH ", environment + 1) - environment);
  for (const char* variable : {"TZ", "VELMORA_DRIVE_", "VELMORA_BOOT_DRIVE", "VELMORA_VERSION_MINOR",
                               "VELMORA_LIBPATH", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                               "XDG_CONFIG_HOME"}) {
    EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
    EXPECT_NE(environmentSection.find(std::string(" ") + variable), std::string::npos) << variable;
    EXPECT_NE(readme.find(std::string("`") + variable), std::string::npos) << variable;
  }
  const std::size_t options = manual.find(".SH OPTIONS\n");
  ASSERT_NE(options, std::string::npos);
  const std::string optionsSection =
      manual.substr(options, manual.find(".SH ", options + 1) - options);
  for (const std::string option : {"display", "at", "screenshots", "config-home", "version"}) {
    EXPECT_NE(help.out.find("--" + option), std::string::npos) << option;
    EXPECT_NE(optionsSection.find(ManualWord("--" + option)), std::string::npos) << option;
    EXPECT_NE(readme.find("--" + option), std::string::npos) << option;
  }
}

}  // namespace
