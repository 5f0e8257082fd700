// Mutex and event semaphores, private to the process, in a table of handles that are
// never reused, so that a closed handle stays unknown.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/teststate.h"

namespace {

// Implements mutex and event semaphores on one Semaphore type, kept in a process-wide table of
// numbered handles. A call looks its handle up with the expected kind, takes the semaphore's own
// lock and checks the closed flag before it touches the state. Requests and event waits block in
// Wait on the condition variable; the final release of a mutex and the first post of an event wake
// them.
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr ULONG MaxNestedRequests = 65535;
constexpr ULONG FirstHandle = 0x1000;

// Takes one of the interruptions a test asked for.
bool Interrupted() {
  std::atomic<unsigned>& waits = platform::InterruptedWaits();
  unsigned left = waits.load();
  // A failed exchange reloads `left`, so two threads cannot take the same interruption and the
  // count does not drop below zero. On success `left` keeps the value from before the decrement,
  // which is why 1 still returns true.
  while (left > 0 && !waits.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

// Everything but the constant `mutex` flag is guarded by `lock`. The fields of the other kind stay
// at their defaults.
struct Semaphore {
  explicit Semaphore(bool isMutex) : mutex(isMutex) {}
  const bool mutex;
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  unsigned waiters = 0;
  // A mutex: its owner and how often the owner requested it.
  std::thread::id owner;
  ULONG requests = 0;
  // An event: whether posted, and the posts since the last reset.
  bool posted = false;
  ULONG postCount = 0;
};

// Waits on `sem`, its lock held, until `ready` holds or the time is up. A semaphore with
// waiters cannot be closed, so none disappears under a waiter.
template <typename Ready>
APIRET Wait(Semaphore& sem, std::unique_lock<std::mutex>& held, ULONG timeoutMs, Ready ready) {
  // Counted while the lock is held. The wait gives the lock up, so Close can run meanwhile and
  // must find the waiter here.
  ++sem.waiters;
  bool gotIt = true;
  if (timeoutMs == SEM_INDEFINITE_WAIT) {
    sem.changed.wait(held, ready);
  } else {
    // A timeout of 0 tests `ready` once and returns without sleeping. The condition is tested
    // again after each wake-up, so of several threads woken for a mutex one gets it and the others
    // go on waiting.
    gotIt = sem.changed.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
  }
  --sem.waiters;
  return gotIt ? NO_ERROR : ERROR_TIMEOUT;
}

class SemaphoreTable {
 public:
  ULONG Add(std::shared_ptr<Semaphore> sem) {
    std::lock_guard guard(lock_);
    const ULONG handle = next_++;
    table_.emplace(handle, std::move(sem));
    return handle;
  }
  std::shared_ptr<Semaphore> Find(ULONG handle, bool mutex) {
    std::lock_guard guard(lock_);
    const auto found = table_.find(handle);
    // A handle of the other kind is treated like an unknown one, so an event handle cannot reach
    // the mutex calls.
    if (found == table_.end() || found->second->mutex != mutex) return nullptr;
    // The shared pointer keeps the semaphore alive for a caller that found it just before another
    // thread removed it.
    return found->second;
  }
  void Remove(ULONG handle) {
    std::lock_guard guard(lock_);
    table_.erase(handle);
  }

 private:
  std::mutex lock_;
  std::map<ULONG, std::shared_ptr<Semaphore>> table_;
  ULONG next_ = FirstHandle;
};

SemaphoreTable& Table() {
  // Never destroyed: exit routines and end-of-run actions may still take locks.
  static SemaphoreTable& table = *new SemaphoreTable;
  return table;
}

// Only process-private, unnamed semaphores exist here.
bool ValidCreation(const char* name, const void* handle, ULONG attributes) {
  return handle != nullptr && (name == nullptr || *name == '\0') && (attributes & ~DC_SEM_SHARED) == 0;
}

// Find lets go of the table's lock before the semaphore's lock is taken, so taking the table's
// lock again in Remove cannot deadlock. An owned mutex is busy even for its owner.
APIRET Close(ULONG handle, bool mutex) {
  const auto sem = Table().Find(handle, mutex);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard guard(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (sem->requests > 0 || sem->waiters > 0) return ERROR_SEM_BUSY;
  // Another thread may already have found this semaphore and be waiting for its lock; the flag
  // tells it that the handle is no longer valid.
  sem->closed = true;
  Table().Remove(handle);
  return NO_ERROR;
}

}  // namespace

APIRET DosCreateMutexSem(const char* name, HMTX* handle, ULONG attributes, bool initiallyOwned) {
  if (!ValidCreation(name, handle, attributes)) return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<Semaphore>(true);
  if (initiallyOwned) {
    // No lock is needed, as no other thread can know the semaphore before Add.
    sem->owner = std::this_thread::get_id();
    sem->requests = 1;
  }
  *handle = Table().Add(std::move(sem));
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX handle, ULONG timeoutMs) {
  const auto sem = Table().Find(handle, true);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock held(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  // Comes after the handle checks, so a bad handle does not use up an interruption.
  if (Interrupted()) return ERROR_INTERRUPT;
  const auto me = std::this_thread::get_id();
  if (sem->requests > 0 && sem->owner == me) {
    if (sem->requests == MaxNestedRequests) return ERROR_TOO_MANY_SEM_REQUESTS;
    ++sem->requests;
    return NO_ERROR;
  }
  // Wait returns with the lock held, so the mutex is still free when the owner is entered below.
  if (const APIRET rc = Wait(*sem, held, timeoutMs, [&] { return sem->requests == 0; }); rc)
    return rc;
  sem->owner = me;
  sem->requests = 1;
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX handle) {
  const auto sem = Table().Find(handle, true);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard guard(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (sem->requests == 0 || sem->owner != std::this_thread::get_id()) return ERROR_NOT_OWNER;
  // Nested requests must be released as often as they were made; only the last release wakes the
  // waiters.
  if (--sem->requests == 0) {
    sem->owner = {};
    sem->changed.notify_all();
  }
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX handle) { return Close(handle, true); }

APIRET DosCreateEventSem(const char* name, HEV* handle, ULONG attributes, bool initiallyPosted) {
  if (!ValidCreation(name, handle, attributes)) return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<Semaphore>(false);
  sem->posted = initiallyPosted;
  *handle = Table().Add(std::move(sem));
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV handle) {
  const auto sem = Table().Find(handle, false);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard guard(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  // Counted even when the event is already posted: three posts in a row return NO_ERROR once and
  // ERROR_ALREADY_POSTED twice, and the next reset reports 3.
  ++sem->postCount;
  if (sem->posted) return ERROR_ALREADY_POSTED;
  sem->posted = true;
  sem->changed.notify_all();
  return NO_ERROR;
}

APIRET DosResetEventSem(HEV handle, ULONG* postCount) {
  if (postCount == nullptr) return ERROR_INVALID_PARAMETER;
  const auto sem = Table().Find(handle, false);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard guard(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  *postCount = sem->postCount;
  // The count has been stored by then, so the caller also gets it, as 0, when the event was not
  // posted.
  if (!sem->posted) return ERROR_ALREADY_RESET;
  sem->posted = false;
  sem->postCount = 0;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV handle, ULONG timeoutMs) {
  const auto sem = Table().Find(handle, false);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock held(sem->lock);
  if (sem->closed) return ERROR_INVALID_HANDLE;
  if (Interrupted()) return ERROR_INTERRUPT;
  // Waiting does not consume the post; the event lets threads through until DosResetEventSem.
  return Wait(*sem, held, timeoutMs, [&] { return sem->posted; });
}

APIRET DosCloseEventSem(HEV handle) { return Close(handle, false); }
