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
