// Mutual-exclusion locks whose every failure is reported on the text screen and ends the run.
#include "support/locks.h"

#include "platform/dos/dos.h"
#include "support/diag.h"
#include "support/init.h"

namespace {

bool locksReady = false;

const char* KindName(ULONG kind) {
  switch (kind) {
    case SemKindMutex:
      return "Mutex";
    case SemKindEvent:
      return "Event";
    default:
      return "Unknown";
  }
}

void Check(APIRET rc) {
  if (rc != NO_ERROR) ReportSemaphoreError(SemKindMutex, rc);
}

}  // namespace

void InitLocks() {
  // The diagnostics come up first because a failing lock operation reports through their cursor
  // and lock.
  velmora::RunOnce(locksReady, [] { InitDiag(); });
}

void CreateLock(Lock& lock) {
  Check(DosCreateMutexSem(nullptr, &lock, 0, false));
}

void CloseLock(Lock& lock) {
  Check(DosCloseMutexSem(lock));
}

void ObtainLock(Lock lock) {
  APIRET rc;
  // An interrupted wait is simply asked for again; a return code other than ERROR_INTERRUPT leaves
  // the loop and goes to Check.
  do {
    rc = DosRequestMutexSem(lock, SEM_INDEFINITE_WAIT);
  } while (rc == ERROR_INTERRUPT);
  Check(rc);
}

void ReleaseLock(Lock lock) {
  Check(DosReleaseMutexSem(lock));
}

void ReportSemaphoreError(ULONG kind, ULONG code) {
  // TakeDiagLock drops its return code where ObtainLock would check it, so a failure here cannot
  // lead back into this report.
  TakeDiagLock();
  DiagWriteString(KindName(kind));
  DiagWriteString(" semaphore error ");
  DiagWriteNumber(code);
  DiagNewLine();
  GiveBackDiagLock();
  DosExit(EXIT_PROCESS, FatalLockExitStatus);
}
