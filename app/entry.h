// The program's own command line: which display to use, an optional virtual clock, the
// screenshots the program can take of its own windows, and the folder it runs in.
//
//   velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]] [--screenshots DIR]
//           [--config-home]
#pragma once

namespace app {

inline constexpr int ExitUsage = 64;
inline constexpr int ExitNoDisplay = 1;
inline constexpr int ExitNoConfigHome = 1;  // --config-home's folder cannot be made or entered

// Runs the windowed program with these words (after the program name); gives the exit status.
int RunProgram(int argc, char** argv);

}  // namespace app
