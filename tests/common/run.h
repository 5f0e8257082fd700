// Runs a program as a child process and collects its output and how it ended.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramRun {
  int status = -1;  // exit code, or -1 when it did not exit normally
  int wait = -1;    // the status as waitpid reports it
  bool timedOut = false;  // killed for running longer than its limit
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path directory;  // where it runs; empty: the test's own directory
  // Environment changes in the child only; no value removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // A child that hangs must not hang the suite: it is killed after this long.
  std::chrono::milliseconds limit = std::chrono::seconds(60);
  // Where the child's stdout goes: the pipe read into `out`, a full disk (/dev/full), or
  // nowhere at all (closed).
  enum class Stdout { Pipe, Full, Closed } stdoutTo = Stdout::Pipe;
};

// Runs `program` (a path, or a name looked up in the child's PATH) with `args`. Started
// without a shell between, so that a signal's end reaches the caller as it is.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// For tests that fork a child of their own: everything `fd` gives until its end (the
// descriptor is closed then), and how the child `pid` ended: its exit code, or 128 + the
// signal that ended it.
inline std::string ReadToEnd(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport

#ifdef VELMORA_BIN_DIR
namespace testsupport {

// Runs the built velmora executable.
inline ProgramRun RunVelmora(const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
  return RunProgram(VELMORA_BIN_DIR "/velmora", args, options);
}

}  // namespace testsupport
#endif
