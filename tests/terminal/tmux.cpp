// The tmux pane of the screen tests.
#include "tests/terminal/tmux.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace terminaltest {

namespace {

// Drives a private tmux server by running one tmux client per operation through the shell and
// reading what it prints. The constructor starts a session whose command line leaves the command's
// process id and exit status in files; later calls find the same server by its socket in the given
// directory, which must therefore outlive the pane. Nothing is reported back on its own, so every
// wait polls the screen or a file. Failures of tmux show only as empty output.
constexpr char Session[] = "velmora";

// The shell expands nothing between single quotes. A quote inside the word closes them, adds an
// escaped quote and opens them again: it's becomes 'it'\''s'. An empty word becomes '' and so
// remains an argument.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// Blocks until the command closes its output and ends. Its exit status is dropped, and a pipe that
// cannot be opened gives the same empty string as a silent command.
std::string Run(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Whether process `pid` has ended: gone, or a zombie that its parent has not reaped yet.
bool Ended(pid_t pid) {
  // Signal 0 only asks whether the process exists. An error other than ESRCH, such as a lack of
  // permission, means that it does.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold blanks and parentheses, so the state is looked for
  // behind the last one: in "42 (sh) Z 1" that is index 6, and the state is at 8. If the process
  // goes away before the read, the text is empty and the next poll settles it.
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

Pane::Pane(const PaneOptions& options) {
  socket_ = (options.directory / "tmux.socket").string();
  config_ = options.directory / "tmux.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before tmux
  // reads it. remain-on-exit keeps the last screen readable after the command ends, and without a
  // status line the program has all rows.
  std::ofstream(config_) << "set -g default-terminal tmux-256color\n"
                            "set -g remain-on-exit on\n"
                            "set -g status off\n"
                            "set -g history-limit 0\n";
  status_ = options.directory / "exit-status";
  pid_ = options.directory / "command-pid";
  // Leftovers of an earlier pane in the same directory would read as a finished command, or make
  // the destructor wait for the wrong process.
  std::filesystem::remove(status_);
  std::filesystem::remove(pid_);
  // A shell in between notes the command's process id and becomes the command, so that the
  // pane's end can wait for exactly that process.
  const std::string notePid = "echo $$ > " + Quote(pid_.string()) + "; exec \"$@\"";
  // exec keeps the process id, and env in turn becomes the command, so the noted id is the
  // command's own. The word sh after the script fills $0, and the rest becomes "$@".
  std::string command = "cd " + Quote(options.directory.string()) + " && sh -c " + Quote(notePid) +
                        " sh env";
  for (const auto& [name, value] : options.environment) command += " " + Quote(name + "=" + value);
  for (const std::string& word : options.command) command += " " + Quote(word);
  // The outer shell stays behind to write the status, whether the command succeeded or not.
  command += "; echo $? > " + Quote(status_.string());
  Tmux({"new-session", "-d", "-s", Session, "-x", std::to_string(options.columns), "-y",
        std::to_string(options.rows), command});
  // Exit codes are dropped by Run, so a listed pane is the sign that the session exists.
  started_ = !Tmux({"list-panes", "-t", Session}).empty();
}

Pane::~Pane() {
  Tmux({"kill-server"});
  // The hang-up reaches the command, which may still be writing its files for a while; the
  // folder it works in must outlive that.
  pid_t pid = 0;
  // A missing or empty file leaves 0, which must not reach kill: there it would mean the caller's
  // own process group.
  std::istringstream(ReadFile(pid_)) >> pid;
  // Gives up after 30 seconds and lets the destruction go on.
  if (pid > 0) Eventually([pid] { return Ended(pid); }, std::chrono::seconds(30));
}

std::string Pane::Tmux(const std::vector<std::string>& words) const {
  // The configuration is read when the server starts, so it matters for the first call. The locale
  // and -u keep UTF-8 intact in both directions.
  std::string command = "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -S " + Quote(socket_) + " -f " + Quote(config_.string());
  for (const std::string& word : words) command += " " + Quote(word);
  return Run(command + " 2>/dev/null");
}

void Pane::Keys(const std::vector<std::string>& keys) {
  // One key at a time, so that Escape is never read as the start of the next key.
  for (const std::string& key : keys) Tmux({"send-keys", "-t", Session, key});
}

void Pane::Type(const std::string& text) { Tmux({"send-keys", "-t", Session, "-l", text}); }

void Pane::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", Session, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

Pane::Cursor Pane::CursorAt() const {
  // An answer of "12 5 1" is column 12, row 5, shown. With no answer the cursor keeps its defaults
  // of -1 and hidden.
  std::istringstream state(Tmux({"display-message", "-p", "-t", Session, "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
  Cursor cursor;
  int shown = 0;
  state >> cursor.column >> cursor.row >> shown;
  cursor.shown = shown != 0;
  return cursor;
}

bool Pane::BellRang() const {
  return Tmux({"display-message", "-p", "-t", Session, "#{window_bell_flag}"}).starts_with("1");
}

std::string Pane::Screen() const { return Tmux({"capture-pane", "-p", "-t", Session}); }

namespace {

// Applies one SGR sequence's parameters ("1;37;44", "38;5;229", "" for a reset).
void ApplySgr(const std::string& parameters, Pane::Style& style) {
  std::vector<int> codes;
  std::istringstream in(parameters);
  for (std::string code; std::getline(in, code, ';');) codes.push_back(code.empty() ? 0 : std::stoi(code));
  // Empty parameters yield no code at all, yet they mean a reset.
  if (codes.empty()) codes.push_back(0);
  // Codes build on the style left by earlier sequences, from left to right: "1;37;44" adds bold,
  // foreground 7 and background 4. Codes not listed change nothing.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int c = codes[i];
    if (c == 0) style = {};
    else if (c == 1) style.bold = true;
    else if (c == 3) style.italic = true;
    else if (c == 4) style.underline = true;
    else if (c == 7) style.reverse = true;
    else if (c == 22) style.bold = false;
    else if (c == 23) style.italic = false;
    else if (c == 24) style.underline = false;
    else if (c == 27) style.reverse = false;
    else if (c >= 30 && c <= 37) style.fg = c - 30;
    else if (c >= 40 && c <= 47) style.bg = c - 40;
    else if (c >= 90 && c <= 97) style.fg = c - 90 + 8;
    else if (c >= 100 && c <= 107) style.bg = c - 100 + 8;
    else if (c == 39) style.fg = -1;
    else if (c == 49) style.bg = -1;
    else if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (c == 38 ? style.fg : style.bg) = codes[i + 2];
      // Skips the two numbers just used; otherwise the 5 and the colour number would be read as
      // codes of their own.
      i += 2;
    } else if ((c == 38 || c == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
      (c == 38 ? style.fg : style.bg) = 0x1000000 | codes[i + 2] << 16 | codes[i + 3] << 8 | codes[i + 4];
      // The added high bit keeps direct colours apart from palette numbers: 38;2;0;0;4 gives
      // 0x1000004, not 4.
      i += 4;
    }
  }
}

}  // namespace

std::optional<Pane::Style> Pane::StyleOf(const std::string& text) const {
  std::istringstream screen(Tmux({"capture-pane", "-p", "-e", "-t", Session}));
  for (std::string line; std::getline(screen, line);) {
    // The line's text, and the style of each of its bytes.
    std::string plain;
    // One entry per byte rather than per character, so a byte offset found in plain can be used
    // here directly.
    std::vector<Style> styles;
    Style style;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        std::size_t end = line.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') ApplySgr(line.substr(i + 2, end - i - 2), style);
        // Continues behind the final byte; sequences other than colours are dropped from the text.
        i = end;
        continue;
      }
      plain += line[i];
      styles.push_back(style);
    }
    // The text must lie within one line, and the topmost line that has it decides.
    std::size_t at = plain.find(text);
    if (at != std::string::npos) return styles[at];
  }
  return std::nullopt;
}

bool Pane::WaitFor(const std::function<bool(const std::string&)>& ready, std::chrono::milliseconds timeout) const {
  return Eventually([&] { return ready(Screen()); }, timeout);
}

bool Pane::WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, timeout);
}

int Pane::ExitStatus() const {
  std::istringstream written(ReadFile(status_));
  // The shell creates the file before it writes the number; an empty read in between leaves -1, so
  // the command still counts as running.
  int status = -1;
  written >> status;
  return status;
}

bool Pane::WaitForExit(std::chrono::milliseconds timeout) const {
  return Eventually([&] { return ExitStatus() >= 0; }, timeout);
}

bool Eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once and again after the last
    // sleep.
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  static std::atomic<int> count{0};
  // The process id separates test programs running side by side, the counter the directories
  // within one of them.
  path_ = std::filesystem::temp_directory_path() /
          ("velmora-terminal-" + std::to_string(getpid()) + "-" + std::to_string(count++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The form with an error code does not throw for a file that cannot be removed, which matters in
  // a destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace terminaltest
