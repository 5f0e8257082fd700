// Child processes with and without a terminal, and the screen dump.
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/vio/vio.h"
#include "tests/common/vio_hooks.h"

namespace support_test {

namespace {

// A child that hangs must not hang the suite.
constexpr auto LongestChild = std::chrono::seconds(30);
// Bounds each poll, so the deadline is noticed within about this time even when nothing arrives.
constexpr int WaitRoundMs = 10;

// Folds both ways of ending into one number: a child killed by SIGKILL (9) gives 137, a normal
// exit its own status.
int ExitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Collects `results` until the child closes it, meanwhile draining `terminal` so that the
// child never blocks writing to it. False when the child took too long.
bool Collect(int results, int terminal, std::string& output) {
  const auto deadline = std::chrono::steady_clock::now() + LongestChild;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched[2] = {{results, POLLIN, 0}, {terminal, POLLIN, 0}};
    // A timeout and an interrupted poll both just start the next round. Once `terminal` is -1,
    // only the results pipe is polled.
    if (poll(watched, terminal >= 0 ? 2 : 1, WaitRoundMs) <= 0) continue;
    char buffer[4096];
    if (terminal >= 0 && (watched[1].revents & POLLIN)) {
      // Reading the master side fails once no process holds the other side open. That ends the
      // draining, not the collecting, and the caller still closes the descriptor.
      if (read(terminal, buffer, sizeof buffer) <= 0) terminal = -1;
    }
    // A pipe that is empty and closed can report POLLHUP without POLLIN; the read then returns 0,
    // which marks the end.
    if (watched[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(results, buffer, sizeof buffer);
      if (got <= 0) return true;
      output.append(buffer, std::size_t(got));
    }
  }
  return false;
}

int Reap(pid_t child, bool finished) {
  // The kill must come before waitpid, which would otherwise block for as long as the child hangs.
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return ExitStatus(status);
}

// A write may take part of the bytes, so the rest is offered again. After an error the dump stays
// short, and ReadScreen rejects it by its size.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += std::size_t(written);
  }
}

}  // namespace

std::optional<ChildEnd> RunInChild(Terminal terminal, const std::function<void(int out)>& body) {
  int results[2];
  if (pipe2(results, O_CLOEXEC) != 0) return std::nullopt;
  // Text still buffered in stdio would be copied by the fork and could be printed twice.
  std::fflush(nullptr);
  // forkpty points the child's standard descriptors at the new terminal, so copies are taken
  // beforehand for the child to restore.
  const int keptOut = dup(STDOUT_FILENO);
  const int keptErr = dup(STDERR_FILENO);
  int master = -1;
  const pid_t child =
      terminal == Terminal::Controlling ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (child == 0) {
    close(results[0]);
    if (terminal == Terminal::None) setsid();
    // The test's own output stays where it was; only the controlling terminal is new.
    dup2(keptOut, STDOUT_FILENO);
    dup2(keptErr, STDERR_FILENO);
    body(results[1]);
    // Leaves without the exit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  close(keptOut);
  close(keptErr);
  // While the parent holds a write end, the pipe never reports its end and Collect would run to
  // its deadline.
  close(results[1]);
  if (child < 0) {
    close(results[0]);
    return std::nullopt;
  }
  ChildEnd end;
  const bool finished = Collect(results[0], master, end.output);
  close(results[0]);
  end.exitStatus = Reap(child, finished);
  // Closed after the child is reaped, because closing the master earlier would hang up the
  // terminal under it.
  if (master >= 0) close(master);
  return end;
}

void WriteScreen(int out) {
  namespace screen = platform::vio::testing;
  USHORT row = 0;
  USHORT column = 0;
  VioGetCurPos(&row, &column, 0);
  std::string dump = std::to_string(screen::Rows()) + " " + std::to_string(screen::Columns()) +
                     " " + std::to_string(row) + " " + std::to_string(column) + "\n";
  for (USHORT r = 0; r < screen::Rows(); ++r) {
    for (USHORT c = 0; c < screen::Columns(); ++c) {
      const auto cell = screen::CellAt(r, c);
      dump += cell.character;
      dump += char(cell.attribute);
    }
  }
  WriteAll(out, dump);
}

std::optional<ScreenDump> ReadScreen(std::string_view bytes) {
  const auto newline = bytes.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  ScreenDump dump;
  const std::string header(bytes.substr(0, newline));
  if (std::sscanf(header.c_str(), "%d %d %d %d", &dump.rows, &dump.columns, &dump.cursorRow,
                  &dump.cursorColumn) != 4) {
    return std::nullopt;
  }
  const std::string_view cells = bytes.substr(newline + 1);
  // Two bytes per cell: a 4 by 10 screen needs exactly 80. Cells may themselves contain newlines,
  // so the size, not a line count, tells whether the dump is complete.
  if (cells.size() != std::size_t(dump.rows) * dump.columns * 2) return std::nullopt;
  for (int r = 0; r < dump.rows; ++r) {
    std::string text;
    std::string attributes;
    for (int c = 0; c < dump.columns; ++c) {
      const std::size_t at = (std::size_t(r) * dump.columns + c) * 2;
      text += cells[at];
      attributes += cells[at + 1];
    }
    dump.text.push_back(text);
    dump.attributes.push_back(attributes);
  }
  return dump;
}

}  // namespace support_test
