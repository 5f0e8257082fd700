// Environment, system information, hard-error flags, beeps, must-complete sections and
// priorities.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/failures.h"
#include "platform/dos/teststate.h"

namespace {

constexpr ULONG VersionMajor = 20;
constexpr ULONG DefaultVersionMinor = 45;
constexpr ULONG DefaultBootDrive = 3;  // C:
constexpr ULONG DriveCount = 26;
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_INVALID_FREQUENCY = 395;
constexpr ULONG MinBeepFrequency = 37;
constexpr ULONG MaxBeepFrequency = 32767;
constexpr ULONG KnownHardErrorFlags = 0x0003;  // hard-error and exception pop-ups
constexpr LONG MaxPriorityDelta = 31;

// A decimal number of at most nine digits and nothing else.
std::optional<ULONG> DecimalSetting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return std::nullopt;
  ULONG value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
    value = value * 10 + static_cast<ULONG>(*p - '0');
  }
  return value;
}

ULONG VersionMinor() { return DecimalSetting("VELMORA_VERSION_MINOR").value_or(DefaultVersionMinor); }

// "C", "c" or "3" all name drive C:.
ULONG BootDrive() {
  constexpr const char* Name = "VELMORA_BOOT_DRIVE";
  const char* text = std::getenv(Name);
  if (text != nullptr && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == '\0')
    return static_cast<ULONG>(std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1);
  const auto number = DecimalSetting(Name);
  return number && *number >= 1 && *number <= DriveCount ? *number : DefaultBootDrive;
}

std::optional<ULONG> SysInfoValue(ULONG index) {
  switch (index) {
    case QSV_BOOT_DRIVE:
      return BootDrive();
    case QSV_VERSION_MAJOR:
      return VersionMajor;
    case QSV_VERSION_MINOR:
      return VersionMinor();
    default:
      return std::nullopt;
  }
}

// The signals that would end the process; a must-complete section holds them back.
constexpr int EndingSignalList[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

const sigset_t& EndingSignals() {
  static const sigset_t set = [] {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : EndingSignalList) sigaddset(&ending, sig);
    return ending;
  }();
  return set;
}

// Signal masks belong to threads, so each thread counts its own nesting. A mask rather
// than handlers that note the signal: a handler would cut sleeps and reads inside the
// section short, and a handler installed later by anyone else would undo the hold.
thread_local ULONG mustCompleteNesting = 0;
thread_local sigset_t heldByMustComplete;  // the ending signals that were not blocked before

int NiceOf(ULONG priorityClass, LONG delta) {
  int base = 0;
  switch (priorityClass) {
    case PRTYC_IDLETIME: base = 15; break;
    case PRTYC_FOREGROUNDSERVER: base = -5; break;
    case PRTYC_TIMECRITICAL: base = -10; break;
    default: break;
  }
  // The whole range of deltas spans four steps of nice within the class.
  return std::clamp(base - static_cast<int>(delta) * 4 / MaxPriorityDelta, -20, 19);
}

// What DosSetPriority last made of the calling thread, so that a call that would change
// nothing makes no system call. The nice value is learnt on first use and again after
// any change for the whole process; changes made from outside the program (renice) are
// not seen.
struct ThreadPriority {
  ULONG priorityClass = PRTYC_REGULAR;
  bool niceKnown = false;
  int nice = 0;
  unsigned processChangesSeen = 0;
};
thread_local ThreadPriority ownPriority;
std::atomic<unsigned> processPriorityChanges{0};

// The highest nice value the host refused to lower a thread to. The permission to raise a
// priority (a capability or the nice limit) allows a value or refuses it and every lower
// one, so a refused raise is not tried again.
constexpr int NoneRefused = -21;
std::atomic<int> refusedNice{NoneRefused};

bool IsRefusal(int error) { return error == EPERM || error == EACCES; }

// Linux keeps nice values per thread; "process" 0 is the calling thread.
void SetOwnNice(int nice) {
  ThreadPriority& own = ownPriority;
  const unsigned processChanges = processPriorityChanges.load(std::memory_order_acquire);
  if (!own.niceKnown || own.processChangesSeen != processChanges) {
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (now == -1 && errno != 0) return;
    own.nice = now;
    own.niceKnown = true;
    own.processChangesSeen = processChanges;
  }
  if (nice == own.nice) return;
  const bool raises = nice < own.nice;
  if (raises && nice <= refusedNice.load(std::memory_order_relaxed)) return;
  if (setpriority(PRIO_PROCESS, 0, nice) == 0) {
    own.nice = nice;
  } else if (raises && IsRefusal(errno)) {
    int refused = refusedNice.load(std::memory_order_relaxed);
    while (refused < nice && !refusedNice.compare_exchange_weak(refused, nice)) {
    }
  }
}

}  // namespace

APIRET DosScanEnv(const char* name, const char** value) {
  if (name == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  const char* found = std::getenv(name);
  if (found == nullptr) return ERROR_ENVVAR_NOT_FOUND;
  *value = found;
  return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG first, ULONG last, void* buffer, ULONG cbBuffer) {
  if (buffer == nullptr || first == 0 || first > last) return ERROR_INVALID_PARAMETER;
  if (platform::FailureInjected(platform::FailingCall::DosQuerySysInfo))
    return ERROR_INVALID_PARAMETER;
  const ULONG count = last - first + 1;
  for (ULONG i = 0; i < count; ++i)
    if (!SysInfoValue(first + i)) return ERROR_INVALID_PARAMETER;
  if (cbBuffer / sizeof(ULONG) < count) return ERROR_BUFFER_OVERFLOW;
  auto* out = static_cast<unsigned char*>(buffer);
  for (ULONG i = 0; i < count; ++i) {
    const ULONG value = *SysInfoValue(first + i);
    std::memcpy(out + i * sizeof value, &value, sizeof value);
  }
  return NO_ERROR;
}

APIRET DosError(ULONG flags) {
  if ((flags & ~KnownHardErrorFlags) != 0) return ERROR_INVALID_PARAMETER;
  platform::HardErrorFlags() = flags;
  return NO_ERROR;
}

APIRET DosBeep(ULONG frequency, ULONG duration) {
  if (frequency < MinBeepFrequency || frequency > MaxBeepFrequency) return ERROR_INVALID_FREQUENCY;
  platform::BeepLog& log = platform::Beeps();
  std::lock_guard guard(log.lock);
  ++log.count;
  log.frequency = frequency;
  log.duration = duration;
  if (log.muted) return NO_ERROR;
  // Terminals have one bell sound; pitch and length cannot be chosen.
  const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    [[maybe_unused]] const auto written = write(tty, "\a", 1);
    close(tty);
  }
  return NO_ERROR;
}

APIRET DosEnterMustComplete(ULONG* nesting) {
  if (mustCompleteNesting == 0) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &EndingSignals(), &before);
    sigemptyset(&heldByMustComplete);
    for (int sig : EndingSignalList)
      if (!sigismember(&before, sig)) sigaddset(&heldByMustComplete, sig);
  }
  ++mustCompleteNesting;
  if (nesting != nullptr) *nesting = mustCompleteNesting;
  return NO_ERROR;
}

APIRET DosExitMustComplete(ULONG* nesting) {
  if (mustCompleteNesting == 0) return ERROR_ALREADY_RESET;
  // A signal that came meanwhile is delivered as the outermost section ends.
  if (--mustCompleteNesting == 0) pthread_sigmask(SIG_UNBLOCK, &heldByMustComplete, nullptr);
  if (nesting != nullptr) *nesting = mustCompleteNesting;
  return NO_ERROR;
}

APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, ULONG id) {
  if (scope > PRTYS_THREAD || priorityClass > PRTYC_FOREGROUNDSERVER || delta < -MaxPriorityDelta ||
      delta > MaxPriorityDelta)
    return ERROR_INVALID_PARAMETER;
  if (scope == PRTYS_THREAD && id != 0) {
    // Threads are only known by their ordinals; another thread than the caller is left alone.
    TIB* tib = nullptr;
    DosGetInfoBlocks(&tib, nullptr);
    if (id != tib->tib_ordinal) return NO_ERROR;
  }
  ThreadPriority& own = ownPriority;
  if (priorityClass != PRTYC_NOCHANGE) own.priorityClass = priorityClass;
  const int nice = NiceOf(own.priorityClass, delta);
  // Raising the priority needs a permission the process rarely has; then nothing changes.
  if (scope == PRTYS_THREAD) {
    SetOwnNice(nice);
    return NO_ERROR;
  }
  setpriority(PRIO_PROCESS, id == 0 ? static_cast<id_t>(getpid()) : static_cast<id_t>(id), nice);
  processPriorityChanges.fetch_add(1, std::memory_order_release);  // any thread may have moved
  return NO_ERROR;
}
