// Number helpers: decimal text into small buffers, blocks that stay inside one 64 KB segment.
#include <cstdint>
#include <cstdlib>
#include <source_location>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/numbers.h"
#include "tests/common/module_hooks.h"

namespace {

// Checks two helpers: one writes a number as decimal text into a bounded buffer, the other
// allocates blocks that do not straddle a 64 KB boundary. The decimal cases compare the bytes
// written and the first one after them. The allocation is tried on the real allocator first, then
// on PlacedBlocks, which hands out addresses chosen by the test and records what comes back. The
// PlacedAllocation fixture switches that allocator in and out, and each of its tests sets its own
// offsets.
struct DecimalCase {
  const char* name;
  ULONG n;
  std::size_t capacity;
  std::string written;  // the bytes before the first one left alone
};

void CheckDecimal(const DecimalCase& c, std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(std::string(c.name) + " (line " + std::to_string(at.line()) + ")");
  std::vector<char> buffer(c.capacity + 1, '#');  // one byte more, which must stay untouched
  CardToDecimal(c.n, std::span<char>(buffer.data(), c.capacity));
  EXPECT_EQ(std::string(buffer.data(), c.written.size()), c.written);
  // For 12345 in three bytes this is the guard byte at index 3; in a roomy buffer it is the byte
  // after the NUL, which must not be padded.
  EXPECT_EQ(buffer[c.written.size()], '#');
}

TEST(CardToDecimal, WritesTheLeadingDigitsThatFit) {
  // The length is given because a string built from the literal alone would stop at the NUL, and
  // the NUL is part of what is checked.
  CheckDecimal({"largest value in a roomy buffer", 4294967295u, 32, std::string("4294967295\0", 11)});
  CheckDecimal({"zero", 0, 32, std::string("0\0", 2)});
  CheckDecimal({"no leading zeros", 105, 8, std::string("105\0", 4)});
  CheckDecimal({"too small a buffer keeps the leading digits, no NUL", 12345, 3, "123"});
  CheckDecimal({"filled exactly, no NUL", 12345, 5, "12345"});
  CheckDecimal({"room for the NUL only just", 12345, 6, std::string("12345\0", 6)});
  CheckDecimal({"an empty buffer stays empty", 7, 0, ""});
}

// Compares the 64 KB segment of the first and last byte. With 34 bytes at 65502 the last is 65535,
// the same segment; at 65503 it is 65536, the next one. The size must not be 0.
bool CrossesSegment(const void* block, std::size_t size) {
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  return first >> 16 != (first + size - 1) >> 16;
}

TEST(AllocateInSegment, SmallBlocksNeverCrossASegment) {
  std::vector<void*> blocks;
  // The blocks are kept until the end, so their addresses differ and together cover 170,000 bytes,
  // more than two segments.
  for (int i = 0; i < 5000; ++i) {
    void* block = AllocateInSegment(34);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(CrossesSegment(block, 34)) << block;
    blocks.push_back(block);
  }
  for (void* block : blocks) FreeSegmentBlock(block);
  EXPECT_EQ(AllocateInSegment(0), nullptr);
}

// An arena whose blocks the test places: a queue of offsets from a 64 KB boundary, and a
// record of what was given back.
struct PlacedBlocks {
  // Aligned to 64 KB, so an offset's distance from a multiple of 65536 is also the block's
  // distance from a real segment boundary.
  alignas(65536) static inline unsigned char arena[4 * 65536];
  static inline std::vector<std::size_t> offsets;
  static inline std::size_t next = 0;
  static inline std::vector<void*> released;

  static void* Allocate(std::size_t) {
    // An exhausted queue stands for running out of memory.
    if (next >= offsets.size()) return nullptr;
    return arena + offsets[next++];
  }
  static void Release(void* block) { released.push_back(block); }
};

class PlacedAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    PlacedBlocks::next = 0;
    PlacedBlocks::released.clear();
    support::testing::UseBlockAllocator({PlacedBlocks::Allocate, PlacedBlocks::Release});
  }
  void TearDown() override { support::testing::UseBlockAllocator({}); }
  static void* At(std::size_t offset) { return PlacedBlocks::arena + offset; }
};

TEST_F(PlacedAllocation, BlocksAcrossABoundaryAreHeldThenGivenBack) {
  // From 65526, 34 bytes run over 65536. The second block crosses by a single byte, its last one
  // lying at 131072. The third fits.
  PlacedBlocks::offsets = {65536 - 10, 2 * 65536 - 33, 65536 + 100};
  void* block = AllocateInSegment(34);
  EXPECT_EQ(block, At(65536 + 100));
  EXPECT_EQ(PlacedBlocks::next, 3u) << "each crossing block was held while the next was taken";
  EXPECT_EQ(PlacedBlocks::released, (std::vector<void*>{At(65536 - 10), At(2 * 65536 - 33)}));
}

TEST_F(PlacedAllocation, ABlockInsideOneSegmentIsTakenWhereverItLies) {
  struct Row {
    const char* name;
    std::size_t offset;
  };
  const Row rows[] = {
      {"ending right at the boundary", 65536 - 34},
      {"across a 4 KB page inside the segment", 4096 - 10},
      {"at the segment's start", 65536},
  };
  for (const Row& row : rows) {
    PlacedBlocks::next = 0;
    PlacedBlocks::released.clear();
    // The second offset would serve a retry, so a block rejected by mistake shows up as a
    // different address.
    PlacedBlocks::offsets = {row.offset, 3 * 65536};
    EXPECT_EQ(AllocateInSegment(34), At(row.offset)) << row.name;
    EXPECT_TRUE(PlacedBlocks::released.empty()) << row.name;
  }
}

TEST_F(PlacedAllocation, RunningOutGivesNothingAndStillGivesBackTheRejected) {
  PlacedBlocks::offsets = {65536 - 1, 2 * 65536 - 2};
  EXPECT_EQ(AllocateInSegment(34), nullptr);
  EXPECT_EQ(PlacedBlocks::released, (std::vector<void*>{At(65536 - 1), At(2 * 65536 - 2)}));
}

TEST_F(PlacedAllocation, LargeBlocksAreOneOrdinaryAllocation) {
  PlacedBlocks::offsets = {65536 - 1, 65536 + 7};
  // A block of 64 KB is taken as it comes, although this one starts on the last byte of a segment.
  EXPECT_EQ(AllocateInSegment(65536), At(65536 - 1));
  EXPECT_EQ(PlacedBlocks::next, 1u);
  // 65535 bytes from offset 65543 end at 131077, past the boundary at 131072. The block is
  // rejected, the queue is empty, and the rejected block is given back.
  void* last = AllocateInSegment(65535);
  EXPECT_EQ(last, nullptr) << "the largest one-segment size still must not cross";
  EXPECT_EQ(PlacedBlocks::released, (std::vector<void*>{At(65536 + 7)}));
}

TEST_F(PlacedAllocation, FreeingGoesToTheSameAllocator) {
  PlacedBlocks::offsets = {100};
  void* block = AllocateInSegment(34);
  FreeSegmentBlock(block);
  // Freeing null must not reach the allocator: the record below holds just the one block.
  FreeSegmentBlock(nullptr);
  EXPECT_EQ(PlacedBlocks::released, (std::vector<void*>{block}));
}

}  // namespace
