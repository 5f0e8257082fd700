// Child processes for tests: both output streams read together so that neither pipe fills.
#include "tests/common/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testsupport {

// Forks a child that sets up its streams, directory and environment before it becomes the program,
// so the caller's own stay as they are. The parent polls both pipes until each has ended or the
// limit passes, then collects the exit status. A failed setup step shows as status 126 and a
// failed exec as 127.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of `words`, which must not change or go away before execvp.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ProgramRun run;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) return run;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (const int end : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(end);
    if (options.stdoutTo == RunOptions::Stdout::Full) {
      const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
    } else if (options.stdoutTo == RunOptions::Stdout::Closed) {
      close(STDOUT_FILENO);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.environment) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  // After a failed fork nothing is read and the status stays -1.
  int open = child > 0 ? 2 : 0;
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      run.timedOut = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      kill(child, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        // poll skips negative descriptors, so an ended stream no longer wakes the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  // A child ended by a signal keeps status -1; `wait` tells which signal.
  if (child > 0 && waitpid(child, &run.wait, 0) == child && WIFEXITED(run.wait))
    run.status = WEXITSTATUS(run.wait);
  return run;
}

}  // namespace testsupport
