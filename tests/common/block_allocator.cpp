// The segment blocks' allocator switch, through the number helpers' internal header.
#include <cstdlib>

#include "support/blockallocator.h"
#include "tests/common/module_hooks.h"

namespace support::testing {

void UseBlockAllocator(BlockAllocator replacement) {
  if (replacement.allocate == nullptr || replacement.release == nullptr)
    replacement = {std::malloc, std::free};
  segmentBlockAllocator = {replacement.allocate, replacement.release};
}

}  // namespace support::testing
