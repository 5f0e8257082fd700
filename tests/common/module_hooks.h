// Switches that bring a module into states a test needs and a real run reaches only by
// chance or once: the language choice started afresh, the language loading out of memory,
// the count of open languages, and the allocator behind the 64 KB segment blocks. They reach
// the modules through their internal headers; the program has none of them.
#pragma once

#include <cstddef>

namespace lang::testing {

// The loading's allocations succeed `count` more times and then fail until the next call;
// -1 lets them all succeed.
void FailAllocationsAfter(long count);
// How many codes the list of open languages holds.
std::size_t OpenLanguageCount();
// The language choice as the page services' start-up leaves it, without the fonts: the
// current language (if any) is closed, first choice set, the start-up language opened.
void RestartLanguageChoice();

}  // namespace lang::testing

namespace support::testing {

// Where AllocateInSegment and FreeSegmentBlock get and give back memory; tests place blocks
// across a 64 KB boundary with their own. Both null: the ordinary heap again.
struct BlockAllocator {
  void* (*allocate)(std::size_t size) = nullptr;
  void (*release)(void* block) = nullptr;
};
void UseBlockAllocator(BlockAllocator allocator);

}  // namespace support::testing
