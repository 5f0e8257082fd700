// The built program on each display: only the Qt display maps Qt, and without a usable Qt
// module beside the program `--display qt` refuses clearly while the automatic choice falls
// back to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <source_location>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/common/trace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path Built = fs::path(VELMORA_BIN_DIR) / "velmora";

// The program and its language files, alone in `directory`/lone, without the Qt module.
fs::path CopyOfProgram(const fs::path& directory) {
  const fs::path lone = directory / "lone";
  fs::create_directory(lone);
  fs::copy_file(Built, lone / "velmora");
  for (const auto& entry : fs::directory_iterator(Built.parent_path()))
    if (entry.path().extension() == ".lng")
      fs::copy_file(entry.path(), lone / entry.path().filename());
  return lone / "velmora";
}

// The environment with no display variables, and `extra` on top.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" &&
        name != "VELMORA_FIRST_FRAME_FD" && name != "TERM")
      env.push_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads from `fd` until `enough` says so, the other end closes, or ten seconds pass.
template <typename Enough>
std::string ReadUntil(int fd, Enough enough) {
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!enough(seen) && std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return seen;
}

// The program left running until its first frame is on the screen, so its start-up can be
// looked at; it is killed at the end.
class Started {
 public:
  Started(const fs::path& program, std::vector<std::string> args, std::vector<std::string> extra,
          bool onTerminal, const fs::path& directory) {
    int frame[2];
    if (pipe(frame) != 0) return;
    int master = -1;
    std::string slaveName;
    if (onTerminal) {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
      slaveName = ptsname(master);
      extra.push_back("TERM=xterm");
    }
    extra.push_back("VELMORA_FIRST_FRAME_FD=" + std::to_string(frame[1]));
    std::vector<std::string> env = Environment(extra);
    args.insert(args.begin(), program.string());
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    pid_ = fork();
    if (pid_ == 0) {
      close(frame[0]);
      if (chdir(directory.c_str()) != 0) _exit(125);
      if (onTerminal) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(125);
        dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
      } else {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(frame[1]);
    frame_ = frame[0];
    master_ = master;
  }
  ~Started() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (frame_ >= 0) close(frame_);
    if (master_ >= 0) close(master_);
  }

  // Whether the first frame was reported; the terminal's output is drained meanwhile, so
  // that the program never blocks writing it.
  bool FirstFrame() {
    if (frame_ < 0) return false;
    const auto said = [](const std::string& seen) { return seen.find('\n') != std::string::npos; };
    if (master_ < 0) return ReadUntil(frame_, said).starts_with("frame ");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string seen;
    while (!said(seen) && std::chrono::steady_clock::now() < until) {
      pollfd ready[2] = {{frame_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(ready, 2, 200) <= 0) continue;
      char buffer[4096];
      if (ready[1].revents & POLLIN) (void)!read(master_, buffer, sizeof buffer);
      if (ready[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t got = read(frame_, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return seen.starts_with("frame ");
  }

  std::string Maps() const {
    return testsupport::ReadBytes("/proc/" + std::to_string(pid_) + "/maps");
  }

 private:
  pid_t pid_ = -1;
  int frame_ = -1;
  int master_ = -1;
};

struct StartRow {
  const char* name;
  bool lone;  // the copy of the program without the Qt module
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool onTerminal;
  bool qtMapped;
};

void CheckStart(const StartRow& row, std::source_location where = std::source_location::current()) {
  const auto trace = testsupport::TraceAt(where, row.name);
  // Where the program runs (its settings file lands there) and where its lone copy lives.
  const testsupport::TempDir temp("velmora-qtmodule");
  ASSERT_FALSE(temp.Path().empty());
  const fs::path program = row.lone ? CopyOfProgram(temp.Path()) : Built;
  Started started(program, row.args, row.env, row.onTerminal, temp.Path());
  ASSERT_TRUE(started.FirstFrame()) << "no first frame";
  const std::string maps = started.Maps();
  // The program's own file is in its map, so an unreadable map cannot pass as one free of Qt.
  ASSERT_NE(maps.find(program.string()), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libQt6") != std::string::npos, row.qtMapped) << maps;
  EXPECT_EQ(maps.find("/velmora-qt.so") != std::string::npos, row.qtMapped) << maps;
}

TEST(QtModuleTest, OnlyTheQtDisplayMapsQt) {
  CheckStart({"qt chosen", false, {"--display", "qt"}, {"QT_QPA_PLATFORM=offscreen"}, false, true});
#if VELMORA_HAVE_TERMINAL
  CheckStart({"terminal chosen", false, {"--display", "terminal"}, {}, true, false});
  CheckStart({"terminal chosen with a display there", false, {"--display", "terminal"},
              {"QT_QPA_PLATFORM=offscreen"}, true, false});
  CheckStart({"automatic choice without the module falls back to the terminal", true, {},
              {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:97"}, true, false});
#endif
}

struct RefusalRow {
  const char* name;
  const char* module;  // what lies beside the copy as velmora-qt.so; nullptr: nothing
  std::vector<std::string> args;
  std::vector<std::string> env;
  const char* why;
};

void CheckRefusal(const RefusalRow& row,
                  std::source_location where = std::source_location::current()) {
  const auto trace = testsupport::TraceAt(where, row.name);
  // Where the program runs (its settings file lands there) and where its lone copy lives.
  const testsupport::TempDir temp("velmora-qtmodule");
  ASSERT_FALSE(temp.Path().empty());
  const fs::path program = CopyOfProgram(temp.Path());
  const fs::path module = program.parent_path() / "velmora-qt.so";
  if (row.module) std::ofstream(module) << row.module;
  const fs::path err = temp.Path() / "err";
  std::vector<std::string> args = row.args;
  args.insert(args.begin(), program.string());
  std::vector<std::string> env = Environment(row.env);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(temp.Path().c_str()) != 0) _exit(125);
    const int null = open("/dev/null", O_RDWR);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0), dup2(null, 1), dup2(errFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string said = testsupport::ReadBytes(err);
  EXPECT_NE(said.find("no Qt display"), std::string::npos) << said;
  EXPECT_NE(said.find(module.string()), std::string::npos) << said;
  EXPECT_NE(said.find(row.why), std::string::npos) << said;
}

TEST(QtModuleTest, WithoutAUsableModuleTheQtDisplayIsRefused) {
  CheckRefusal({"qt chosen, no module", nullptr, {"--display", "qt"},
                {"QT_QPA_PLATFORM=offscreen"}, "not installed"});
  CheckRefusal({"qt chosen, a module that is no library", "not a library", {"--display", "qt"},
                {"QT_QPA_PLATFORM=offscreen"}, "velmora-qt.so: "});
  CheckRefusal({"automatic choice with a display, no module and no terminal", nullptr, {},
                {"DISPLAY=:97"}, "not installed"});
}

}  // namespace
