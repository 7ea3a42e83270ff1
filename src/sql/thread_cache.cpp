// The lists of blocks a thread keeps, one for each size in whole cache lines that a block is
// asked, and the allocation functions that go through them.
#include "sql/thread_cache.h"

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#else
#include <malloc.h>

#include <cstdlib>
#endif

namespace zarvo::sql {

#if defined(ZARVO_WITH_JEMALLOC)

namespace {

// The calling thread's lists while a scope of its own lives, else none. Only the thread itself
// reads or changes them.
constinit thread_local ThreadCache::Kept* t_kept = nullptr;

// What is asked of the allocator for a request of `bytes`: at least one byte, and where kept blocks
// may serve the request, whole cache lines (thread_cache.h).
std::size_t in_whole_lines(std::size_t bytes) {
  constexpr std::size_t kLine = ThreadCache::kLine;
  if (bytes > ThreadCache::kLargestKept) return bytes;
  return bytes == 0 ? kLine : (bytes + kLine - 1) / kLine * kLine;
}

// The list of the blocks asked as `bytes` (whole lines, at most kLargestKept). The allocator gives
// every block asked the same size a block of the same size, so each block of a list holds any
// request the list serves.
std::size_t list_of(std::size_t bytes) { return bytes / ThreadCache::kLine - 1; }

}  // namespace

ThreadCache::ThreadCache() {
  if (t_kept != nullptr) return;
  t_kept = kept_;
  owner_ = true;
}

ThreadCache::~ThreadCache() {
  if (!owner_) return;
  t_kept = nullptr;  // frees that run later on the thread go to the allocator
  for (auto& list : kept_) {
    while (void* block = list.first) {
      list.first = *static_cast<void**>(block);
      dallocx(block, 0);
    }
  }
}

void* cached_allocate(std::size_t asked) {
  const std::size_t bytes = in_whole_lines(asked);
  if (t_kept != nullptr && bytes <= ThreadCache::kLargestKept) {
    auto& list = t_kept[list_of(bytes)];
    if (void* block = list.first) {
      list.first = *static_cast<void**>(block);
      --list.count;
      return block;
    }
  }
  return mallocx(bytes, 0);
}

namespace {

// Keeps `p` in `list` unless the list is full; false, changing nothing, when it is full.
bool try_keep(void* p, ThreadCache::Kept& list) {
  if (list.count >= ThreadCache::kMostKeptOfASize) return false;
  *static_cast<void**>(p) = list.first;
  list.first = p;
  ++list.count;
  return true;
}

}  // namespace

void cached_free_sized(void* p, std::size_t asked) {
  if (p == nullptr) return;
  const std::size_t bytes = in_whole_lines(asked);
  if (t_kept != nullptr && bytes <= ThreadCache::kLargestKept &&
      try_keep(p, t_kept[list_of(bytes)])) {
    return;
  }
  dallocx(p, 0);
}

void* cached_resize(void* p, std::size_t bytes) {
  if (p == nullptr) return cached_allocate(bytes);
  return rallocx(p, in_whole_lines(bytes), 0);
}

std::size_t cached_size(void* p) { return p == nullptr ? 0 : sallocx(p, 0); }

#else

ThreadCache::ThreadCache() = default;
ThreadCache::~ThreadCache() = default;

void* cached_allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void cached_free_sized(void* p, std::size_t) { std::free(p); }
void* cached_resize(void* p, std::size_t bytes) { return std::realloc(p, bytes == 0 ? 1 : bytes); }
std::size_t cached_size(void* p) { return p == nullptr ? 0 : malloc_usable_size(p); }

#endif

}  // namespace zarvo::sql
