// Process and thread information blocks.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/dos/dos.h"

namespace {

// Fills the information blocks of the calling thread and the process on request, numbering threads
// in the order in which they first ask.
constexpr TID MainThreadOrdinal = 1;

TID ThreadOrdinal() {
  static std::atomic<TID> nextOrdinal{MainThreadOrdinal + 1};
  // On Linux the main thread's id equals the process id. Other threads draw 2, 3 and so on, once
  // each.
  thread_local const TID ordinal =
      gettid() == getpid() ? MainThreadOrdinal : nextOrdinal.fetch_add(1);
  return ordinal;
}

bool HasTerminal() {
  const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

APIRET DosGetInfoBlocks(TIB** tib, PIB** pib) {
  // Each thread has its own block, so the returned pointer is valid only while that thread lives.
  thread_local TIB threadBlock;
  static PIB processBlock;
  static std::mutex processBlockLock;
  if (tib != nullptr) {
    threadBlock.tib_ordinal = ThreadOrdinal();
    *tib = &threadBlock;
  }
  if (pib != nullptr) {
    std::lock_guard guard(processBlockLock);
    processBlock.pib_ulpid = static_cast<PID>(getpid());
    processBlock.pib_ulppid = static_cast<PID>(getppid());
    processBlock.pib_hmte = ExecutableModule;
    processBlock.pib_ultype = HasTerminal() ? PT_WINDOWABLEVIO : PT_DETACHED;
    *pib = &processBlock;
  }
  return NO_ERROR;
}
