// Number helpers: decimal digits of an unsigned number, blocks inside one 64 KB segment.
#include "support/numbers.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "support/blockallocator.h"
#include "support/init.h"

namespace {

constexpr ULONG LargestSegmentBlock = 0xFFFF;
constexpr std::size_t MostDigits = 10;

bool numbersReady = false;
support::BlockAllocator& allocator = support::segmentBlockAllocator;

bool CrossesSegment(const void* block, ULONG size) {
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const auto last = first + size - 1;
  return (first >> 16) != (last >> 16);
}

}  // namespace

support::BlockAllocator support::segmentBlockAllocator{std::malloc, std::free};

void InitNumbers() {
  velmora::RunOnce(numbersReady, [] {});
}

void CardToDecimal(ULONG n, std::span<char> text) {
  char digits[MostDigits];
  std::size_t count = 0;
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0);
  std::size_t written = 0;
  while (count > 0 && written < text.size()) text[written++] = digits[--count];
  if (written < text.size()) text[written] = '\0';
}

void* AllocateInSegment(ULONG size) {
  if (size == 0) return nullptr;
  if (size > LargestSegmentBlock) return allocator.allocate(size);
  // Each rejected block stays taken until the search ends, so that the next allocation
  // cannot land on the same place.
  std::vector<void*> rejected;
  void* block = allocator.allocate(size);
  while (block != nullptr && CrossesSegment(block, size)) {
    try {
      rejected.push_back(block);
    } catch (const std::bad_alloc&) {
      allocator.release(block);
      block = nullptr;
      break;
    }
    block = allocator.allocate(size);
  }
  for (void* spare : rejected) allocator.release(spare);
  return block;
}

void FreeSegmentBlock(void* block) {
  if (block != nullptr) allocator.release(block);
}
