// The tensor memory: alignment, whole usable blocks, and freed mappings
// kept for a run of the same shape within their limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ml/tensor_blocks.hpp"

namespace kyv::ml {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kTensorAlignment == 0; }

TEST(TensorBlocks, SmallAndLargeBlocksAreAlignedAndWholeAndComeBack) {
  TensorBlocks blocks(0);
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, kLargeTensorBytes - 1, kLargeTensorBytes,
                                 kLargeTensorBytes + 1, 9 * kMiB + 123}) {
    void* p = blocks.take(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned(p)) << size;
    std::memset(p, 0xA5, size);  // every byte asked for is there
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[size - 1], 0xA5) << size;
    blocks.give_back(p);
  }
  EXPECT_EQ(blocks.kept_bytes(), 0u);  // nothing is kept at a limit of 0
  blocks.give_back(nullptr);
}

TEST(TensorBlocks, AFreedMappingServesTheNextRunOfItsShapeOnly) {
  TensorBlocks blocks(64 * kMiB);
  void* first = blocks.take(10 * kMiB);
  std::memset(first, 1, 10 * kMiB);
  blocks.give_back(first);
  const std::size_t kept = blocks.kept_bytes();
  EXPECT_GE(kept, 10 * kMiB);
  EXPECT_LE(kept, 12 * kMiB);

  // Half the size would waste the rest of the mapping: a fresh one.
  void* small = blocks.take(5 * kMiB);
  EXPECT_NE(small, first);
  EXPECT_EQ(blocks.kept_bytes(), kept);

  void* again = blocks.take(10 * kMiB);
  EXPECT_EQ(again, first);
  EXPECT_EQ(blocks.kept_bytes(), 0u);
  blocks.give_back(again);
  blocks.give_back(small);
}

TEST(TensorBlocks, WhatIsKeptStaysWithinTheLimit) {
  TensorBlocks blocks(20 * kMiB);
  std::vector<void*> held;
  for (int i = 0; i < 4; ++i) held.push_back(blocks.take(8 * kMiB));
  for (void* p : held) blocks.give_back(p);
  EXPECT_GT(blocks.kept_bytes(), 0u);
  EXPECT_LE(blocks.kept_bytes(), 20 * kMiB);
}

}  // namespace
}  // namespace kyv::ml
