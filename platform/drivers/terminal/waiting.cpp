// The terminal driver's waiting: poll() on the terminal and the self-pipe until input comes,
// the core wakes the driver or the next timer is due.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/drivers/terminal/terminal.h"

namespace terminaldriver {

namespace {

platform::Milliseconds Now() { return platform::CurrentTimeSource().Monotonic(); }

}  // namespace

bool TerminalDriver::Sleep(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  if (inputGone_) fds[0].fd = -1;
  int n = poll(fds, 2, timeoutMs);
  if (n < 0) return errno == EINTR;
  if (n == 0) return false;
  if (fds[1].revents & POLLIN) {
    char buffer[64];
    while (read(wake_[0], buffer, sizeof buffer) > 0) {
    }
  }
  if (resized) {
    resized = 0;
    Resize();
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    // The terminal went away: close the program as its user would, once.
    inputGone_ = true;
    if (HWND main = MainWindow()) pm::InputCloseRequested(main);
  }
  return true;
}

void TerminalDriver::WaitForInput(std::optional<platform::Milliseconds> deadline) {
  if (!screen_) return;
  for (;;) {
    if (dirty_) Render();
    // One key at a time: what it posts is dispatched before the next key is read, so keys
    // typed ahead reach the dialog that the one before them opened. Curses may hold the
    // rest of what the terminal sent, which poll() cannot see.
    if (keysPending_ && ReadKey()) return;
    keysPending_ = false;
    int timeout = -1;
    if (deadline) {
      auto left = (*deadline - Now()).count();
      if (left <= 0) return;
      timeout = static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
    }
    if (!Sleep(timeout)) return;
    if (inputGone_ || ReadKey()) return;
  }
}

void TerminalDriver::Wake() {
  if (wake_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }
}

void TerminalDriver::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  pm::InputDesktopResized();
  clearok(curscr, TRUE);
  dirty_ = true;
}

}  // namespace terminaldriver
