// The program's command line: options, the display it picks, and what it says when it
// cannot show anything.
#include "app/entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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

// Runs RunProgram in a child with the words, in a temporary directory, with stdin and
// stdout away from any terminal and no display variable set.
Outcome RunEntry(std::vector<std::string> words) {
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
      "[--screenshots DIR]\n";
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

}  // namespace
