// Number helpers: the decimal text of an unsigned number, and blocks that stay inside
// one 64 KB segment.
#pragma once

#include <cstddef>
#include <span>

#include "platform/dos/os2def.h"

void InitNumbers();
// Leading digits that fit; a NUL only when there is room for it.
void CardToDecimal(ULONG n, std::span<char> text);
// nullptr for size 0 or when memory runs out. Free with FreeSegmentBlock.
void* AllocateInSegment(ULONG size);
void FreeSegmentBlock(void* block);

namespace support::testing {

// Where AllocateInSegment and FreeSegmentBlock get and give back memory; tests place blocks
// across a 64 KB boundary with their own. Both null: the ordinary heap again.
struct BlockAllocator {
  void* (*allocate)(std::size_t size) = nullptr;
  void (*release)(void* block) = nullptr;
};
void UseBlockAllocator(BlockAllocator allocator);

}  // namespace support::testing
