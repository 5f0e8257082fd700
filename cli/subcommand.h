// The command-line subcommands of velmora (format, zone, text, settings, configsys,
// lang-check). Each lives in its own file and registers itself:
//
//   static int RunSettings(std::span<char*> args);
//   VELMORA_SUBCOMMAND("settings", RunSettings,
//                      "settings [--file PATH] list | get APP KEY | set APP KEY VALUE | delete APP KEY");
#pragma once

#include <span>

namespace cli {

inline constexpr int ExitUsage = 64;
// The command did its work but stdout did not take all of what it wrote.
inline constexpr int ExitOutputFailed = 1;

// args are the words after the subcommand's name.
using SubcommandMain = int (*)(std::span<char*> args);

struct Subcommand {
  const char* name;
  SubcommandMain run;
  const char* usage;  // one line, without the program name
};

bool RegisterSubcommand(const Subcommand& command);
const Subcommand* FindSubcommand(const char* name);
// Every registered subcommand, in name order.
std::span<const Subcommand> Subcommands();

// Writes "usage: velmora <usage>" to stderr and gives ExitUsage.
int UsageError(const Subcommand& command, const char* problem = nullptr);

// Puts /dev/null, open for reading only, in place of a standard stream that is closed, so
// that no file the program opens gets its number (and its output): writes to it then fail.
void HoldStandardStreams();

// Ends a command's output: when stdout did not take all of it, says "cannot write the
// output" on stderr (after "velmora <command>: ", or "velmora: " without a command) and
// turns a success into ExitOutputFailed; any other status stays.
int FinishOutput(const char* command, int status);

}  // namespace cli

#define VELMORA_SUBCOMMAND(name, function, usage) \
  static const bool velmora_registered_##function = ::cli::RegisterSubcommand({name, function, usage})
