// Runs a program as a child process and collects its output and how it ended.
#pragma once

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
};

// Runs `program` (a path, or a name looked up in the child's PATH) with `args`. Started
// without a shell between, so that a signal's end reaches the caller as it is.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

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
