// Module initialisation and end-of-run actions.
//
// Every module has an initialisation step that runs once, behind its own done flag: it
// first runs the steps of the modules it uses, then sets its own starting values.
//
//   void InitLanguages() {
//     RunOnce(languagesReady, [] {
//       InitFiles();
//       InitLocks();
//       ...own starting values...
//       AtEndOfRun(CloseAllLanguages);
//     });
//   }
#pragma once

namespace velmora {

template <typename Step>
void RunOnce(bool& done, Step&& step) {
  if (done) return;
  done = true;
  step();
}

// Registers an action for the very end of the run, after the exit-list routines; actions
// run once, the last registered first, whether the process ends by returning from main
// or by DosExit.
void AtEndOfRun(void (*action)());

}  // namespace velmora
