// Where AllocateInSegment and FreeSegmentBlock get and give back memory: the ordinary heap.
// Reached only by the number helpers and by the test support library, which places blocks
// across a 64 KB boundary with an allocator of its own.
#pragma once

#include <cstddef>

namespace support {

struct BlockAllocator {
  void* (*allocate)(std::size_t size) = nullptr;
  void (*release)(void* block) = nullptr;
};

extern BlockAllocator segmentBlockAllocator;

}  // namespace support
