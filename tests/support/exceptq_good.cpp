// A stand-in exception-report library that has the entry point.
#include "platform/dos/os2def.h"

extern "C" __attribute__((visibility("default"))) APIRET InstallExceptq(void*, const char*,
                                                                       const char*) {
  return 0;
}
