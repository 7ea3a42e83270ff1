// The small blocks that a thread of the program's own keeps for its next allocations, in front of
// an allocator whose own thread caches stay off.
//
// jemalloc 5.3.0 marks a thread's cache as set up before it has found the memory for it; a thread
// whose cache then could not be made faults at its next allocation, or at its end. So the
// allocator's thread caches stay off (sql/allocator_settings.cpp), and each allocation takes the
// shared arena's lock. The engine and its cipher allocate and free small blocks by the million (a
// key derivation three for each of its rounds, a page read several), so a thread that runs them
// keeps a few blocks of each small size that it freed, for its next allocations of that size. It
// keeps them in memory it already has, so keeping them can never fail for want of memory. Its small
// blocks fill whole cache lines, as the allocator's thread caches would have kept the blocks of two
// threads apart: blocks that two threads write at once (the contexts and keys of two connections'
// key derivations) would otherwise share lines, and the threads slow down several times over.
#pragma once

#include <cstddef>

namespace zarvo::sql {

// The calling thread keeps blocks it frees through cached_free_sized while the scope lives, where
// the allocator is jemalloc; elsewhere (the sanitized build) it changes nothing. Made and destroyed
// on the same thread; a scope inside another one on the same thread changes nothing either. What it
// keeps goes back to the allocator when it ends.
class ThreadCache {
 public:
  ThreadCache();
  ~ThreadCache();
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  // The largest block kept, and the cache line whose multiples every block up to there asks.
  static constexpr std::size_t kLargestKept = 1024;
  static constexpr std::size_t kLine = 64;
  // The most blocks of one size kept.
  static constexpr unsigned kMostKeptOfASize = 8;

  struct Kept {
    void* first = nullptr;  // each kept block holds the next one's address
    unsigned count = 0;
  };

 private:
  // One list for each size of block kept, from one line to kLargestKept; unused where the
  // allocator is not jemalloc.
  [[maybe_unused]] Kept kept_[kLargestKept / kLine];
  [[maybe_unused]] bool owner_ = false;
};

// Allocation through the blocks the calling thread keeps, where it keeps any, and the allocator
// otherwise, a block of at most kLargestKept bytes in whole cache lines. A block freed on any
// thread may be kept there.
void* cached_allocate(std::size_t bytes);
// Frees a block whose size was last asked as `bytes` (of cached_allocate or cached_resize), without
// looking its size up.
void cached_free_sized(void* p, std::size_t bytes);
void* cached_resize(void* p, std::size_t bytes);
// The bytes a block can hold.
std::size_t cached_size(void* p);

}  // namespace zarvo::sql
