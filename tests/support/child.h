// Child processes for the support tests: the diagnostics and the hook run once per process,
// and a lock failure ends its process, so each case runs in a child of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support_test {

enum class Terminal {
  Controlling,  // a pseudo-terminal of its own: the process has a text screen
  None,         // a session without a terminal: the process runs detached
};

struct ChildEnd {
  int exitStatus = -1;  // 128 + the signal when a signal ended it
  std::string output;   // what the child wrote to the descriptor it was given
};

// Runs `body` in a child, which then ends with status 0. Nothing when no child could be
// started (for instance no pseudo-terminals on this machine).
std::optional<ChildEnd> RunInChild(Terminal terminal, const std::function<void(int out)>& body);

// The text screen model, written by a child and read back by the test.
void WriteScreen(int out);
struct ScreenDump {
  int rows = 0;
  int columns = 0;
  int cursorRow = -1;
  int cursorColumn = -1;
  std::vector<std::string> text;
  std::vector<std::string> attributes;  // one byte per cell
};
std::optional<ScreenDump> ReadScreen(std::string_view bytes);

}  // namespace support_test
