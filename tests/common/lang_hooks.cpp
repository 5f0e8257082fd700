// The language module's test switches, through its internal header.
#include <atomic>

#include "lang/choice.h"
#include "lang/internal.h"
#include "support/locks.h"
#include "tests/common/module_hooks.h"

namespace lang::testing {

// The switches work on the language module's own state: an atomic countdown of allocations, the
// locked list of open languages, and the start-up choice.
void FailAllocationsAfter(long count) { allocationsLeft.store(count, std::memory_order_relaxed); }

std::size_t OpenLanguageCount() {
  const Lock lock = LanguageListLock();
  ObtainLock(lock);
  std::size_t count = 0;
  // The lock covers the whole walk, so the links stay put while counting.
  for (const LanguageEntry* entry = FirstOpenLanguage(); entry; entry = entry->next.get()) ++count;
  ReleaseLock(lock);
  return count;
}

void RestartLanguageChoice() {
  StartChoice();
  OpenStartLanguage();
}

}  // namespace lang::testing
