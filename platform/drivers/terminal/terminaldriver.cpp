// The terminal driver started and stopped: curses brought up on the terminal and given back,
// with the self-pipe and the window-size signal that wake the wait.
#include "platform/drivers/terminal/terminaldriver.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/drivers/terminal/terminal.h"
#include "platform/vio/vio.h"

namespace terminaldriver {

volatile sig_atomic_t resized = 0;

namespace {

// The self-pipe that wakes poll(): written by Wake and by the window-size signal.
int wakeWrite = -1;

void OnWindowSize(int) {
  int saved = errno;
  resized = 1;
  if (wakeWrite >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite, &byte, 1);
  }
  errno = saved;
}

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

TerminalDriver* live = nullptr;

int BindKey(const char* sequence, int fallback) {
  int code = key_defined(sequence);
  if (code > 0) return code;
  define_key(sequence, fallback);
  return fallback;
}

}  // namespace

bool TerminalDriver::Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;

  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  previousLocale_ = locale ? locale : "C";
  // Texts are UTF-8 whatever the user's locale says.
  if (!std::setlocale(LC_CTYPE, "") || !IsUtf8Locale()) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, previousLocale_.c_str());
  }
  unicode_ = IsUtf8Locale();

  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  leaveok(stdscr, FALSE);
  // The driver reads keys itself between frames: curses need not look for them mid-frame.
  typeahead(-1);
  curs_set(0);
  if (has_colors() && start_color() == OK) {
    defaultColours_ = use_default_colors() == OK;
    colours_ = COLORS >= 256 ? 256 : COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  }
  mousemask(BUTTON1_PRESSED | BUTTON3_PRESSED, nullptr);
  mouseinterval(0);
  ctrlPageUp_ = BindKey("\033[5;5~", KEY_MAX + 1);
  ctrlPageDown_ = BindKey("\033[6;5~", KEY_MAX + 2);
  if (key_defined("\033[5^") <= 0) define_key("\033[5^", ctrlPageUp_);
  if (key_defined("\033[6^") <= 0) define_key("\033[6^", ctrlPageDown_);
  if (key_defined("\033[Z") <= 0) define_key("\033[Z", KEY_BTAB);

  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeWrite = wake_[1];
    struct sigaction action {};
    action.sa_handler = OnWindowSize;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, &previousWinch_);
  }
  platform::vio::SuspendTerminalOutput(true);
  live = this;
  // A program that ends through exit() still gets its terminal back.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit([] {
      if (live) live->Stop();
    });
  }
  return true;
}

void TerminalDriver::Stop() {
  if (!screen_) return;
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  if (wake_[0] >= 0) {
    sigaction(SIGWINCH, &previousWinch_, nullptr);
    wakeWrite = -1;
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
  }
  platform::vio::SuspendTerminalOutput(false);
  std::setlocale(LC_CTYPE, previousLocale_.c_str());
  if (live == this) live = nullptr;
}

std::unique_ptr<pm::Driver> MakeTerminalDriver() {
  auto driver = std::make_unique<TerminalDriver>();
  if (!driver->Start()) return nullptr;
  return driver;
}

}  // namespace terminaldriver
