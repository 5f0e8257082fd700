// Platform calls that can be made to fail on purpose, so that the program's handling of
// failures a working machine never shows can be run: no window system, no message queue,
// no room in the exit list, no answer to a system query.
#pragma once

namespace platform {

enum class FailingCall : unsigned {
  WinInitialize,      // gives no anchor block
  WinCreateMsgQueue,  // gives no message queue
  DosExitListAdd,     // refuses to add an exit routine
  DosQuerySysInfo,    // answers no query
};

// Whether `call` is to fail now. Only the test support library asks for failures; in the
// program every call does what the machine lets it do.
bool FailureInjected(FailingCall call);

}  // namespace platform
