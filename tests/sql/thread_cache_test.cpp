// The blocks a thread keeps: each request is served by a block that holds it in whole cache lines,
// and what a thread keeps goes back to the allocator when its scope ends.
#include "sql/thread_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#endif

namespace zarvo::sql {
namespace {

#if defined(ZARVO_WITH_JEMALLOC)

// The bytes the allocator has handed out and not had back.
std::size_t allocated_now() {
  std::uint64_t epoch = 1;
  std::size_t size = sizeof epoch;
  mallctl("epoch", &epoch, &size, &epoch, size);
  std::size_t allocated = 0;
  size = sizeof allocated;
  mallctl("stats.allocated", &allocated, &size, nullptr, 0);
  return allocated;
}

constexpr std::size_t kBeyondKept = ThreadCache::kLargestKept + 64;

// A block too small for its request would be overrun; a kept block that shared a cache line
// with another thread's would slow both threads down as they write.
TEST(ThreadCache, EveryRequestGetsABlockThatHoldsItAndSharesNoCacheLine) {
  constexpr std::size_t kLine = 64;
  const ThreadCache cache;
  // Blocks of every size, freed in an order that fills every list.
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t bytes = 0; bytes <= kBeyondKept; ++bytes) {
      blocks.emplace_back(cached_allocate(bytes), bytes);
    }
  }
  for (const auto& [block, bytes] : blocks) cached_free_sized(block, bytes);
  for (std::size_t bytes = 1; bytes <= kBeyondKept; ++bytes) {
    void* block = cached_allocate(bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(cached_size(block), bytes);
    if (bytes <= ThreadCache::kLargestKept) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLine, 0u) << bytes << " bytes asked";
      EXPECT_EQ(cached_size(block) % kLine, 0u) << bytes << " bytes asked";
      // Freed by the size asked, it goes back to the list its size is served from.
      cached_free_sized(block, bytes);
      EXPECT_EQ(cached_allocate(bytes), block) << bytes << " bytes asked";
    }
    cached_free_sized(block, bytes);
  }
}

TEST(ThreadCache, WhatAThreadKeptGoesBackWhenItsScopeEnds) {
  const std::size_t before = allocated_now();
  {
    const ThreadCache cache;
    {
      const ThreadCache inner;  // changes nothing: the blocks stay with the outer scope
      std::vector<void*> blocks;
      for (int i = 0; i < 64; ++i) blocks.push_back(cached_allocate(ThreadCache::kLargestKept));
      for (void* block : blocks) cached_free_sized(block, ThreadCache::kLargestKept);
    }
    EXPECT_GE(allocated_now(), before + ThreadCache::kMostKeptOfASize * ThreadCache::kLargestKept);
  }
  EXPECT_LT(allocated_now(), before + ThreadCache::kLargestKept);
}

#endif

}  // namespace
}  // namespace zarvo::sql
