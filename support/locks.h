// Mutual-exclusion locks that never fail quietly: a failing lock operation writes a
// one-line report ("Mutex semaphore error 288") to the text screen and ends the program
// with exit status 3.
#pragma once

#include "platform/dos/os2def.h"

using Lock = HMTX;

void InitLocks();
void CreateLock(Lock& lock);
void CloseLock(Lock& lock);
void ObtainLock(Lock lock);
void ReleaseLock(Lock lock);
[[noreturn]] void ReportSemaphoreError(ULONG kind, ULONG code);

inline constexpr ULONG SemKindMutex = 0;
inline constexpr ULONG SemKindEvent = 1;
inline constexpr int FatalLockExitStatus = 3;
