// The program's command line: options, the display it picks, what it says when it cannot
// show anything, and the settings folder a desktop start runs in.
#include "app/entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/platform_hooks.h"
#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

struct Outcome {
  int status = -1;
  std::string errors;  // what went to stderr
  bool settingsWritten = false;
  unsigned beeps = 0;
};

// Variables set in the child (no value: removed).
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs RunProgram in a child with the words, in a temporary directory, with stdin and
// stdout away from any terminal and no display variable set.
Outcome RunEntry(std::vector<std::string> words, const Environment& environment = {}) {
  const testsupport::TempDir scratch("velmora-entry");
  if (scratch.Path().empty()) return {};
  int errors[2], beeps[2];
  if (pipe(errors) != 0 || pipe(beeps) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    close(errors[0]);
    close(beeps[0]);
    dup2(errors[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (chdir(scratch.Path().c_str()) != 0) _exit(125);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    for (const auto& [name, value] : environment)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    platform::testing::MuteBell(true);
    words.insert(words.begin(), "velmora");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int status = app::RunProgram(static_cast<int>(words.size()), argv.data());
    const unsigned count = platform::testing::Beeps().count;
    if (write(beeps[1], &count, sizeof count) != sizeof count) _exit(124);
    std::exit(status);
  }
  close(errors[1]);
  close(beeps[1]);
  Outcome outcome;
  outcome.errors = testsupport::ReadToEnd(errors[0]);
  if (read(beeps[0], &outcome.beeps, sizeof outcome.beeps) != sizeof outcome.beeps)
    outcome.beeps = 99;
  close(beeps[0]);
  outcome.status = testsupport::WaitForExit(pid);
  outcome.settingsWritten = std::filesystem::exists(scratch.Path() / "Velmora.INI");
  return outcome;
}

TEST(Entry, OptionsAndDisplays) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string errors;  // the whole of stderr
    bool ran;            // the program started and wrote its settings
    unsigned beeps = 0;
  };
  const std::string usage =
      "usage: velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]] "
      "[--screenshots DIR] [--config-home]\n";
  const std::string noDisplay =
      "velmora: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset) and no "
      "terminal\n";
  const Row rows[] = {
      // clang-format off
      {"headless", {"--display", "headless"}, 0, "", true},
      {"headless at a virtual time", {"--at", "2026-03-29T01:59:30", "--display", "headless"}, 0,
       "", true},
      {"no display and no terminal", {}, 1, noDisplay, false, 1},
#if VELMORA_HAVE_TERMINAL
      {"terminal asked for without one", {"--display", "terminal"}, 1,
       "velmora: standard input and output are not a terminal\n", false},
#else
      {"terminal not there yet", {"--display", "terminal"}, 1,
       "velmora: the terminal display is not available yet\n", false},
#endif
      {"unknown display", {"--display", "vga"}, 64, usage, false},
      {"display without a name", {"--display"}, 64, usage, false},
      {"impossible date", {"--at", "2026-02-30T10:00"}, 64, usage, false},
      {"time without minutes", {"--at", "2026-02-03T10"}, 64, usage, false},
      {"unknown option", {"--colour"}, 64, usage, false},
      {"screenshots from the headless display", {"--display", "headless", "--screenshots", "."},
       64, "velmora: --screenshots needs the Qt display\n" + usage, false},
      {"screenshots without a display", {"--screenshots", "."}, 64,
       "velmora: --screenshots needs the Qt display\n" + usage, false},
      // clang-format on
  };
  for (const Row& row : rows) {
    const Outcome outcome = RunEntry(row.words);
    EXPECT_EQ(outcome.status, row.status) << row.name;
    EXPECT_EQ(outcome.errors, row.errors) << row.name;
    EXPECT_EQ(outcome.settingsWritten, row.ran) << row.name;
    EXPECT_EQ(outcome.beeps, row.beeps) << row.name;
  }
}

// The desktop entry starts Velmora with --config-home, so that its settings file lands in
// the XDG settings folder, made when missing, rather than loose in the home folder.
TEST(Entry, ConfigHomeKeepsTheSettingsInTheXdgFolder) {
  const testsupport::TempDir scratch("velmora-config-home");
  ASSERT_FALSE(scratch.Path().empty());
  const std::filesystem::path root = scratch.Path();
  const std::string home = (root / "home").string(), xdg = (root / "xdg").string();
  std::filesystem::create_directory(home);
  testsupport::WriteBytes(root / "file", "not a folder");
  struct Row {
    const char* name;
    Environment environment;
    std::string folder;  // where Velmora.INI is to land; empty: nowhere
    std::string errors;
  };
  const Row rows[] = {
      {"XDG_CONFIG_HOME, made with its parents", {{"XDG_CONFIG_HOME", xdg + "/deep"}, {"HOME", home}},
       xdg + "/deep/velmora", ""},
      {"no XDG_CONFIG_HOME: ~/.config", {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home}},
       home + "/.config/velmora", ""},
      {"an empty XDG_CONFIG_HOME counts as unset", {{"XDG_CONFIG_HOME", ""}, {"HOME", home}},
       home + "/.config/velmora", ""},
      {"a relative XDG_CONFIG_HOME counts as unset", {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", home}},
       home + "/.config/velmora", ""},
      {"a file in the way", {{"XDG_CONFIG_HOME", (root / "file").string()}}, "",
       "velmora: cannot use the settings folder " + (root / "file").string() +
           "/velmora: Not a directory\n"},
      {"no folder named at all", {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}}, "",
       "velmora: --config-home: neither XDG_CONFIG_HOME nor HOME names a folder\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(xdg);
    std::filesystem::remove_all(home + "/.config");
    const Outcome outcome = RunEntry({"--config-home", "--display", "headless"}, row.environment);
    EXPECT_EQ(outcome.status, row.folder.empty() ? app::ExitNoConfigHome : 0);
    EXPECT_EQ(outcome.errors, row.errors);
    // Never in the folder it was started in.
    EXPECT_FALSE(outcome.settingsWritten);
    if (row.folder.empty()) continue;
    EXPECT_TRUE(std::filesystem::is_regular_file(row.folder + "/Velmora.INI"));
    // Made private, as the XDG base directories ask, and so is the level above it.
    for (const std::filesystem::path& made : {std::filesystem::path(row.folder),
                                             std::filesystem::path(row.folder).parent_path()}) {
      struct stat status {};
      ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
      EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
    }
  }
}

}  // namespace
