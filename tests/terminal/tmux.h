// A tmux pane of its own for the screen tests: a private server, a command started in a pane
// of a given size, keys sent as tmux names them, and the pane's text read back.
//
//   Pane pane({.command = {probe, log}, .directory = dir});
//   pane.Keys({"Tab", "Enter"});
//   pane.Type("EST5EDT");
//   ASSERT_TRUE(pane.WaitForText("Second page"));
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace terminaltest {

struct PaneOptions {
  std::vector<std::string> command;
  std::filesystem::path directory;  // the command's current directory, also the server's home
  std::vector<std::pair<std::string, std::string>> environment;
  int columns = 100;
  int rows = 30;
};

class Pane {
 public:
  explicit Pane(const PaneOptions& options);
  // Ends the pane's server and waits for the command to end, however long its hang-up takes.
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  bool Started() const { return started_; }
  // Keys by tmux's names: "Tab", "BTab", "C-q", "F3", "Escape", "M-1", "C-NPage".
  void Keys(const std::vector<std::string>& keys);
  // Text typed as it stands.
  void Type(const std::string& text);
  void Resize(int columns, int rows);
  std::string Screen() const;
  // A cell's look as the pane keeps it: colour numbers (-1 for the terminal's own) and
  // attributes.
  struct Style {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    friend bool operator==(const Style&, const Style&) = default;
  };
  // The look of the first cell of `text` where the screen shows it; nothing when it does not.
  std::optional<Style> StyleOf(const std::string& text) const;
  // The terminal's cursor as (column, row), and whether it is shown.
  struct Cursor {
    int column = -1;
    int row = -1;
    bool shown = false;
  };
  Cursor CursorAt() const;
  // Whether the command rang the terminal's bell since it started.
  bool BellRang() const;
  // Polls the pane until `ready` holds or `timeout` passes; gives whether it held.
  bool WaitFor(const std::function<bool(const std::string& screen)>& ready,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The command's exit status once it has ended; -1 while it runs.
  int ExitStatus() const;
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  std::string Tmux(const std::vector<std::string>& words) const;

  std::string socket_;
  std::filesystem::path config_;
  std::filesystem::path status_;
  std::filesystem::path pid_;  // where the command's process id is noted
  bool started_ = false;
};

// Polls `ready` every 50 ms until it holds or `timeout` passes.
bool Eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(20));

std::string ReadFile(const std::filesystem::path& path);

// A fresh directory under the system's temporary one, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace terminaltest
