// The table of registered subcommands.
#include "cli/subcommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {
namespace {

// Keeps the table that subcommands enter during static initialisation and that main and the
// commands read later, and guards the standard streams around a command. The table is a static
// inside a function so that it exists at the first registration, whichever source file's statics
// run first.
std::vector<Subcommand>& Table() {
  static std::vector<Subcommand> table;
  return table;
}

}  // namespace

bool RegisterSubcommand(const Subcommand& command) {
  auto& table = Table();
  auto at = std::lower_bound(table.begin(), table.end(), command, [](const auto& a, const auto& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  // Inserting at the lower bound keeps name order. It may also move the elements, so pointers from
  // FindSubcommand hold only once registration is over.
  table.insert(at, command);
  return true;
}

const Subcommand* FindSubcommand(const char* name) {
  for (const auto& command : Table())
    if (std::strcmp(command.name, name) == 0) return &command;
  return nullptr;
}

std::span<const Subcommand> Subcommands() { return Table(); }

int UsageError(const Subcommand& command, const char* problem) {
  if (problem) std::fprintf(stderr, "velmora %s: %s\n", command.name, problem);
  std::fprintf(stderr, "usage: velmora %s\n", command.usage);
  return ExitUsage;
}

void HoldStandardStreams() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // Only EBADF means that the stream is closed; after another result it is left alone.
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number, which is this stream's.
    if (open("/dev/null", O_RDONLY) != stream) return;
  }
}

int FinishOutput(const char* command, int status) {
  // The flush comes first, as buffered text may fail only then; ferror adds writes that failed
  // earlier.
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!lost) return status;
  if (command != nullptr)
    std::fprintf(stderr, "velmora %s: cannot write the output\n", command);
  else
    std::fprintf(stderr, "velmora: cannot write the output\n");
  return status == 0 ? ExitOutputFailed : status;
}

}  // namespace cli
