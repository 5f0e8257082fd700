// The program's own command line: which display to use, an optional virtual clock, and the
// screenshots the program can take of its own windows.
//
//   velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]] [--screenshots DIR]
#pragma once

namespace app {

inline constexpr int ExitUsage = 64;
inline constexpr int ExitNoDisplay = 1;

// Runs the windowed program with these words (after the program name); gives the exit status.
int RunProgram(int argc, char** argv);

}  // namespace app
