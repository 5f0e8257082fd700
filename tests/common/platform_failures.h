// Makes platform calls fail, for tests of the program's failure handling: while a
// FailingPlatformCall lives, its call fails every time (in the process that made it, and in
// children forked meanwhile).
//
//   testsupport::FailingPlatformCall noWindows(platform::FailingCall::WinInitialize);
//   VelmoraMain();  // beeps and ends with status 1
#pragma once

#include "platform/dos/failures.h"

namespace testsupport {

// From now on `call` fails, or works again.
void FailPlatformCall(platform::FailingCall call, bool fail = true);

class FailingPlatformCall {
 public:
  explicit FailingPlatformCall(platform::FailingCall call) : call_(call) {
    FailPlatformCall(call_);
  }
  ~FailingPlatformCall() { FailPlatformCall(call_, false); }
  FailingPlatformCall(const FailingPlatformCall&) = delete;
  FailingPlatformCall& operator=(const FailingPlatformCall&) = delete;

 private:
  platform::FailingCall call_;
};

}  // namespace testsupport
