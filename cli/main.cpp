// velmora's entry: a subcommand when the first word names one, otherwise the program.
#include <cstdio>
#include <cstring>
#include <span>

#include "app/entry.h"
#include "cli/subcommand.h"

namespace {

void PrintHelp() {
  std::printf("usage: velmora [--version] [--help]\n");
  std::printf("       velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]] "
              "[--screenshots DIR]\n");
  for (const auto& command : cli::Subcommands()) std::printf("       velmora %s\n", command.usage);
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> args(argv + 1, argc > 0 ? argc - 1 : 0);
  if (!args.empty()) {
    if (std::strcmp(args[0], "--version") == 0) {
      std::printf("Velmora 0.1\n");
      return 0;
    }
    if (std::strcmp(args[0], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (const auto* command = cli::FindSubcommand(args[0])) return command->run(args.subspan(1));
  }
  return app::RunProgram(argc, argv);
}
