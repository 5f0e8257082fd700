// A stand-in exception-report library without the entry point.
#include "platform/dos/os2def.h"

extern "C" __attribute__((visibility("default"))) APIRET InstallSomethingElse() {
  return 0;
}
