// velmora's entry: a subcommand when the first word names one, otherwise the program.
#include <cstdio>
#include <cstring>
#include <span>

#include "app/entry.h"
#include "cli/subcommand.h"

namespace {

// Chooses between the command-line subcommands and the main program from the first argument alone.
// Standard streams are secured first, then --version and --help are answered, then the word is
// looked up in the table that the subcommands filled during static initialisation. The output of
// these three paths goes through FinishOutput, so a failed write reaches the exit status. Whatever
// is left goes to app::RunProgram with the arguments untouched.
void PrintHelp() {
  std::printf("usage: velmora [--version] [--help]\n");
  std::printf("       velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]]\n"
              "               [--screenshots DIR] [--config-home]\n");
  for (const auto& command : cli::Subcommands()) std::printf("       velmora %s\n", command.usage);
  std::printf(
      "\n"
      "Without a subcommand velmora opens its main window: on Qt when a display is set\n"
      "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), else in the terminal; --display chooses,\n"
      "--at runs it on a virtual clock from that local time, --screenshots saves a picture of\n"
      "every page and of the clock-setting dialog in DIR and ends, --config-home runs it in\n"
      "${XDG_CONFIG_HOME:-~/.config}/velmora (made when missing; the desktop entry uses it).\n"
      "\n"
      "The Time zone page starts from TZ. When TZ is not a Velmora TZ text, it starts from\n"
      "the conversion of the host's zone (TZ unset or empty), of a tz database zone\n"
      "(TZ=Europe/Berlin or :Europe/Berlin) or of a POSIX rule, when there is one; velmora\n"
      "tz rule prints such conversions, tz list all of them, tz check compares a text with\n"
      "the database, tz posix gives the C library's equivalent of a text.\n"
      "\n"
      "Environment:\n"
      "  TZ                       the time-zone rule the Time zone page shows and edits\n"
      "  TZDIR                    the tz database (default /usr/share/zoneinfo)\n"
      "  VELMORA_DRIVE_<LETTER>   host directory that drive <LETTER>: stands for\n"
      "  VELMORA_BOOT_DRIVE       boot drive holding CONFIG.SYS, a letter or 1-26 (default C)\n"
      "  VELMORA_VERSION_MINOR    system version to act as (below 40: classic notebook; 45)\n"
      "  VELMORA_LIBPATH          directories searched for optional libraries\n"
      "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM\n"
      "                           the Qt display (QT_QPA_PLATFORM=offscreen: never shown)\n"
      "  XDG_CONFIG_HOME, HOME    name the folder --config-home runs in (see above)\n"
      "\n"
      "Files: Velmora.INI (settings, current directory), Velmora.<CODE>.lng (languages,\n"
      "beside the program), CONFIG.SYS and CONFIG.BAK on the boot drive. See velmora(1).\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first print or file open, since a stream number taken by another file
  // is not won back later.
  cli::HoldStandardStreams();
  // The language allows an argc of 0, and argc - 1 would then turn into a huge size; the test
  // gives an empty span instead.
  std::span<char*> args(argv + 1, argc > 0 ? argc - 1 : 0);
  if (!args.empty()) {
    // Only the first word is tested, so "--display qt --help" is not answered here.
    if (std::strcmp(args[0], "--version") == 0) {
      std::printf("Velmora 0.1\n");
      return cli::FinishOutput(nullptr, 0);
    }
    if (std::strcmp(args[0], "--help") == 0) {
      PrintHelp();
      return cli::FinishOutput(nullptr, 0);
    }
    // The name is dropped before the call: "velmora tz list" hands run a span of one word, "list".
    // The command has ended by the time FinishOutput flushes, as its status is an argument of that
    // call.
    if (const auto* command = cli::FindSubcommand(args[0]))
      return cli::FinishOutput(command->name, command->run(args.subspan(1)));
  }
  return app::RunProgram(argc, argv);
}
